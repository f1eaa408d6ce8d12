// Line ends of text files shown in a text box. A text box holds line feeds
// only, whatever the file uses; files written by Windows programs end their
// lines with CR LF. A save writes the file's own line end again, so it
// changes only the lines the owner changed.
//
// A file with both kinds keeps the kind most of its lines use (CR LF when
// as many lines use each), so one stray line written by another program
// does not turn the whole file over to its line end.

// '\r\n' or '\n': the line end the file's text mostly uses.
export function lineEnding(fileText) {
  const crlf = (fileText.match(/\r\n/g) || []).length;
  const lf = (fileText.match(/\n/g) || []).length - crlf;
  return crlf > 0 && crlf >= lf ? '\r\n' : '\n';
}

// The text box's value as the file's text: every line end written as the
// opened file wrote its lines.
export function asFileText(value, openedText) {
  return lineEnding(openedText) === '\r\n' ? value.replace(/\r?\n/g, '\r\n') : value;
}
