// The "Save to Quiplocker" bookmark: run on any web page, it finds the meme
// there and opens a quiplocker://save link with it. Written with explicit
// semicolons: the line breaks are removed when the bookmark is built.
const source = `(function () {
  var page = location.href;
  var url = null;
  var title = null;
  var host = location.hostname;
  var isX = /(^|\\.)(x\\.com|twitter\\.com)$/.test(host);
  if (isX && location.pathname.indexOf("/status/") >= 0) {
    url = page;
  }
  var post = url ? null : document.querySelector("shreddit-post");
  if (post) {
    title = post.getAttribute("post-title");
    var player = document.querySelector("shreddit-player-2, shreddit-player");
    try {
      var packed = JSON.parse(player.getAttribute("packaged-media-json"));
      var perms = packed.playbackMp4s.permutations;
      if (Array.isArray(perms) && perms.length > 0) {
        url = perms[perms.length - 1].source.url;
      }
    } catch (e) {}
    if (!url) {
      var href = post.getAttribute("content-href") || "";
      if (href.indexOf("i.redd.it") >= 0 || /\\.(gif|png|jpg|jpeg|webp|mp4)/i.test(href)) {
        url = href;
      }
    }
    if (!url) {
      var img = document.querySelector("gallery-carousel img");
      if (!img) {
        var imgs = post.querySelectorAll("img");
        for (var i = 0; i < imgs.length; i++) {
          if ((imgs[i].currentSrc || imgs[i].src || "").indexOf("redd.it") >= 0) {
            img = imgs[i];
            break;
          }
        }
      }
      if (img) {
        url = img.currentSrc || img.getAttribute("src");
      }
    }
  }
  function meta(word) {
    var el = document.querySelector('meta[property="' + word + '"], meta[name="' + word + '"]');
    return el ? el.getAttribute("content") || "" : "";
  }
  if (!url) {
    var words = ["og:video:secure_url", "og:video", "og:image", "twitter:image"];
    for (var w = 0; w < words.length && !url; w++) {
      var v = meta(words[w]);
      if (v) {
        url = v;
      }
    }
  }
  if (!url) {
    var best = null;
    var bestArea = 0;
    var all = document.images;
    for (var j = 0; j < all.length; j++) {
      var im = all[j];
      var area = im.naturalWidth * im.naturalHeight;
      if (im.naturalWidth > 150 && area > bestArea) {
        best = im;
        bestArea = area;
      }
    }
    if (best) {
      url = best.currentSrc || best.getAttribute("src");
    }
  }
  if (!title) {
    title = meta("og:title") || document.title || "";
  }
  location.href = "quiplocker://save?url=" + encodeURIComponent(url || page) +
    "&page=" + encodeURIComponent(page) + "&title=" + encodeURIComponent(title);
})();`;

export const bookmarklet = "javascript:" + source.replace(/[ \t]*\n[ \t]*/g, "");
