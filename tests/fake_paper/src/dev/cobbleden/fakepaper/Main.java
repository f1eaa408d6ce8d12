package dev.cobbleden.fakepaper;

import java.io.PrintStream;
import java.nio.file.Path;
import java.util.Locale;
import java.util.logging.Handler;
import java.util.logging.LogManager;
import java.util.logging.Logger;

/**
 * A stand-in for a Paper server jar, run as {@code java -jar server.jar nogui} in the server folder. It
 * prints what Paper prints where a control panel can see it, answers the list ping and a few console
 * commands, hosts simple plugins, and misbehaves on request (see README.md).
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        Path dir = Path.of("").toAbsolutePath();
        Settings settings = Settings.load(dir, System.getenv());
        if (settings.flag("unsupported-class-version")) {
            unsupportedClassVersion();
            System.exit(1);
        }
        String colours = settings.choice("colour-codes", "section", "section", "ansi", "none");
        Console console = Console.open(dir, Console.Colours.valueOf(colours.toUpperCase(Locale.ROOT)));
        System.setOut(console.lineStream(Console.Severity.INFO, "[STDOUT] "));
        System.setErr(console.lineStream(Console.Severity.WARN, "[STDERR] "));
        Logger root = LogManager.getLogManager().getLogger("");
        for (Handler h : root.getHandlers()) root.removeHandler(h);
        root.addHandler(console.handler(""));

        System.exit(new FakeServer(dir, settings, console).run());
    }

    /** What the Paper launcher prints when the server classes need a newer Java than the one running. */
    private static void unsupportedClassVersion() {
        System.out.println("Starting org.bukkit.craftbukkit.Main");
        System.out.flush();
        PrintStream err = Console.rawStderr();
        err.println("Exception in thread \"ServerMain\" java.lang.UnsupportedClassVersionError: org/bukkit/craftbukkit/Main"
                + " has been compiled by a more recent version of the Java Runtime (class file version 65.0), this"
                + " version of the Java Runtime only recognizes class file versions up to 61.0");
        for (String frame : new String[] {
                "java.base/java.lang.ClassLoader.defineClass1(Native Method)",
                "java.base/java.lang.ClassLoader.defineClass(ClassLoader.java:1017)",
                "java.base/java.security.SecureClassLoader.defineClass(SecureClassLoader.java:150)",
                "java.base/java.net.URLClassLoader.defineClass(URLClassLoader.java:524)",
                "java.base/java.net.URLClassLoader$1.run(URLClassLoader.java:427)",
                "java.base/java.lang.ClassLoader.loadClass(ClassLoader.java:525)",
                "java.base/java.lang.Class.forName0(Native Method)",
                "java.base/java.lang.Class.forName(Class.java:467)",
                "io.papermc.paperclip.Paperclip.lambda$main$0(Paperclip.java:42)",
                "java.base/java.lang.Thread.run(Thread.java:840)"}) {
            err.println("\tat " + frame);
        }
        err.flush();
    }
}
