package dev.cobbleden.fakepaper;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Reads the top level of a YAML document: {@code key: value} lines at column 0, with plain, 'single' or
 * "double" quoted scalars and # comments. Indented lines (nested sections, list items) and lines that are
 * not pairs are skipped; flow lists such as {@code [a, b]} stay as their text. Enough for plugin.yml and
 * flat plugin configurations.
 */
final class FlatYaml {
    private FlatYaml() {}

    static Map<String, String> parse(String text) {
        Map<String, String> out = new LinkedHashMap<>();
        for (String line : text.split("\r?\n")) {
            if (line.isEmpty() || Character.isWhitespace(line.charAt(0)) || line.startsWith("#")
                    || line.startsWith("-")) {
                continue;
            }
            int colon = line.indexOf(':');
            if (colon <= 0) continue;
            String key = unquote(line.substring(0, colon).trim());
            String rest = line.substring(colon + 1);
            if (!rest.isEmpty() && !Character.isWhitespace(rest.charAt(0))) continue;  // "a:b" is a plain scalar
            out.put(key, scalar(rest.trim()));
        }
        return out;
    }

    private static String scalar(String raw) {
        if (raw.startsWith("'") || raw.startsWith("\"")) {
            char quote = raw.charAt(0);
            StringBuilder sb = new StringBuilder();
            for (int i = 1; i < raw.length(); i++) {
                char c = raw.charAt(i);
                if (quote == '\'' && c == '\'') {
                    if (i + 1 < raw.length() && raw.charAt(i + 1) == '\'') {
                        sb.append('\'');
                        i++;
                        continue;
                    }
                    return sb.toString();
                }
                if (quote == '"' && c == '"') return sb.toString();
                if (quote == '"' && c == '\\' && i + 1 < raw.length()) {
                    char e = raw.charAt(++i);
                    sb.append(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
                    continue;
                }
                sb.append(c);
            }
            return sb.toString();  // unterminated: take what is there
        }
        if (raw.startsWith("#")) return "";
        int comment = raw.indexOf(" #");
        return (comment >= 0 ? raw.substring(0, comment) : raw).trim();
    }

    private static String unquote(String key) {
        return key.length() >= 2 && (key.startsWith("'") || key.startsWith("\"")) ? scalar(key) : key;
    }
}
