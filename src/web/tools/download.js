// Offers a text as a file download, built in the page (nothing is sent).

export function downloadText(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], {type: type || 'text/plain;charset=utf-8'}));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
