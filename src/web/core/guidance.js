// Plain-language advice for a failed start, from the status's last exit
// error.

export function guidance(status) {
  const error = String((status && status.lastExitError) || '').toLowerCase();
  if (!error.trim()) return 'No startup failure reported.';
  if (error.includes('memory') || error.includes('heap')) {
    return 'Check allocated RAM and leave memory available for the operating system.';
  }
  if (error.includes('bind') || error.includes('address')) {
    return 'Check whether another server is using the Minecraft port.';
  }
  if (error.includes('java') || error.includes('class')) {
    return 'Check that your Java version matches the installed Paper release.';
  }
  return 'Startup failed. Read the first error in Console; check Java, the server JAR, and plugin compatibility.';
}

// The Java the configured server version needs, when the installed one is
// older: {installed, needed, version}; null when Java is fine or unknown.
export function javaShortfall(status) {
  const s = status || {};
  const installed = Number(s.system && s.system.javaFound && s.system.javaMajor) || 0;
  const needed = Number(s.requiredJava) || 0;
  if (!installed || !needed || installed >= needed) return null;
  return {installed, needed, version: String((s.config && s.config.minecraftVersion) || '')};
}

export function javaShortfallText(short) {
  return 'Java ' + short.installed + ' is installed, but Minecraft ' + (short.version || 'this version') +
    ' needs Java ' + short.needed + ' or newer. Install Java ' + short.needed +
    ' or newer (Setup → Java Helper installs Java 25), then choose it as the Java executable in Server Settings.';
}

// Causes recognised in the last exit error or in the console lines of the
// failed start, each with one plain sentence on what to do.
const CAUSES = [
  {cause: 'java', test: /requires a different java version|unsupportedclassversionerror|class file version|unsupported class file/},
  {cause: 'eula', test: /eula/,
    advice: 'Minecraft needs its EULA accepted: open Server Files, set eula=true in eula.txt, save, and start again.'},
  {cause: 'port', test: /failed to bind|address already in use|bindexception/,
    advice: 'Another program is already using the Minecraft port. Close the other server, or pick another server port in Server Settings, then start again.'},
  {cause: 'memory', test: /outofmemoryerror|could not reserve enough space|java heap space|insufficient memory/,
    advice: 'Minecraft ran out of memory. Lower or raise "Maximum memory" in Server Settings so it fits what this computer has free, then start again.'},
  {cause: 'world', test: /newer minecraft version|newer version of minecraft|cannot be safely downgraded/,
    advice: 'This world was last opened by a newer Minecraft version. Choose that version (or newer) again, or restore a backup made with this version; do not force an older one.'},
];

// What to do after a failed start: {cause, advice}. The cause is '' when
// nothing was recognised; the advice then is the general guidance.
export function startupAdvice(status, lines) {
  const haystack = [String((status && status.lastExitError) || '')]
    .concat((lines || []).map((line) => String((line && line.text) || line || ''))).join('\n').toLowerCase();
  for (const entry of CAUSES) {
    if (!entry.test.test(haystack)) continue;
    if (entry.cause !== 'java') return {cause: entry.cause, advice: entry.advice};
    const short = javaShortfall(status);
    return {cause: 'java', advice: short ? javaShortfallText(short)
      : 'This server version needs a newer Java. Install Java 21 or newer (Setup → Java Helper installs Java 25), then choose it as the Java executable in Server Settings.'};
  }
  return {cause: '', advice: guidance(status)};
}
