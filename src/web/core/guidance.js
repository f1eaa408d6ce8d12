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
