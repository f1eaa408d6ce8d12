// The operator tools of the operations mode, one module per tool group in
// tools/. Their page heads, tool rows and the quick navigation are placed by
// compact.js.
for (const name of ['console_tools', 'config_tools', 'connection', 'plugin_filter', 'runbook']) {
  import('./tools/' + name + '.js').catch((err) => console.error('operator tools: ' + name, err));
}
