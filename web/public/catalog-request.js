// The catalogue's two files are the page's largest download: asked for before the page's script
// has loaded, and taken over by the catalogue source. A classic script of its own, since the
// pages carry no inline scripts.
window.__velmoraCatalogFiles = ["catalog.json", "local-props.json"].map((name) => {
  const answer = fetch(name);
  answer.catch(() => {});
  return answer;
});
