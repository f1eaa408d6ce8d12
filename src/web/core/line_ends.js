// Line ends of text files shown in a text box. A text box holds line feeds
// only, whatever the file uses; files written by Windows programs end their
// lines with CR LF (and very old Mac programs with a lone CR). A save
// writes the file's own line end again, so it changes only the lines the
// owner changed.
//
// A file with more than one kind keeps the kind most of its lines use (CR
// LF, then LF, when as many lines use each), so one stray line written by
// another program does not turn the whole file over to its line end.

// '\r\n', '\n' or '\r': the line end the file's text mostly uses ('\n' for
// a text without line ends).
export function lineEnding(fileText) {
  const crlf = (fileText.match(/\r\n/g) || []).length;
  const lf = (fileText.match(/\n/g) || []).length - crlf;
  const cr = (fileText.match(/\r/g) || []).length - crlf;
  if (crlf > 0 && crlf >= lf && crlf >= cr) return '\r\n';
  return cr > lf ? '\r' : '\n';
}

// The text box's value as the file's text: every line end written as the
// opened file mostly wrote its lines.
export function asFileText(value, openedText) {
  const ending = lineEnding(openedText);
  return ending === '\n' ? value : value.replace(/\r\n|\r|\n/g, ending);
}
