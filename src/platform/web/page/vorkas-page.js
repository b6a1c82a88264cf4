// The page around the explorer: its storage, the screen's scaling, the
// picture folder's buttons, and what the tests read.
"use strict";

const folder = "/pictures";
const pictureName = /^[A-Za-z0-9_]{1,8}\.PIC$/i;
const pictureSize = 4 * 28032 + 80;

const screenCanvas = document.getElementById("screen");
const source = document.createElement("canvas");   // the screen, one pixel a dot
const prescaled = document.createElement("canvas"); // whole multiples of it
let sourceImage = null;

// The program's memory as it is now. In the threaded program another
// thread may have grown it, which leaves the runtime's own views behind.
function memory(View) {
  return new View(Module.wasmMemory ? Module.wasmMemory.buffer : Module.HEAPU8.buffer);
}

function notice(text) { document.getElementById("notice").textContent = text; }

// ---- storage ----------------------------------------------------------------
// The folder the program sees is in memory; the browser's storage holds the
// user's copy, shared by every tab of the page. Each picture is stored as one
// write of the whole file, which lands or fails, and nothing is ever removed
// from the storage for being absent from one tab's folder. A tab tells the
// others what it stored, and they take it into their folders.
//
// A key script (the page's tests, ?keys=) works in a storage of its own, so
// that no link can touch the user's pictures.
const keyScript = new URLSearchParams(location.search).get("keys");
// The user's storage keeps the name and the records of the file system the
// page used before, so that pictures stored then are still found.
const storageName = keyScript === null ? "/pictures" : "/key-script-pictures";
const storeName = "FILE_DATA";
const storeTimeoutMs = 20000;
const regularFile = 0o100000, fileType = 0o170000;
const channel = "BroadcastChannel" in self ? new BroadcastChannel(storageName) : null;
let database = null;
let storageMissing = false;  // no storage could be opened at all
let storedNames = new Set();  // what this tab knows the storage holds
// The names stored, kept apart from the storage itself: Chromium drops a
// whole database that failed for a full disk when it next opens it, and the
// page then says what was lost instead of starting afresh without a word.
const ledgerKey = "vorkas-stored:" + storageName;
function writeLedger() {
  try { localStorage.setItem(ledgerKey, JSON.stringify(Array.from(storedNames).sort())); }
  catch (e) { /* no room for it either: the next start cannot tell */ }
}
function readLedger() {
  try { return JSON.parse(localStorage.getItem(ledgerKey) || "[]"); } catch (e) { return []; }
}

function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openStorage() {
  const req = indexedDB.open(storageName, 21);
  req.onupgradeneeded = () => {
    const db = req.result;
    const store = db.objectStoreNames.contains(storeName)
      ? req.transaction.objectStore(storeName) : db.createObjectStore(storeName);
    if (!store.indexNames.contains("timestamp"))
      store.createIndex("timestamp", "timestamp", { unique: false });
  };
  return request(req);
}

// The folder's stored files, name and contents.
async function storedFiles() {
  const tx = database.transaction(storeName, "readonly").objectStore(storeName);
  const [keys, values] = await Promise.all([request(tx.getAllKeys()), request(tx.getAll())]);
  const files = [];
  keys.forEach((key, i) => {
    const name = String(key).slice(folder.length + 1);
    const entry = values[i];
    if (!String(key).startsWith(folder + "/") || name.includes("/") || !entry ||
        (entry.mode & fileType) !== regularFile || !(entry.contents instanceof Uint8Array)) return;
    files.push([name, entry.contents, entry.timestamp]);
  });
  return files;
}

function takeIntoFolder(name, contents, timestamp) {
  const path = folder + "/" + name;
  Module.FS.writeFile(path, contents);
  if (timestamp instanceof Date) Module.FS.utime(path, timestamp.getTime(), timestamp.getTime());
}

// One file of the folder into the storage: true once the write has landed.
function putFile(name) {
  // Without any storage the folder lives in memory only, as the notice says.
  if (!database) return Promise.resolve(storageMissing);
  let contents;
  try {
    contents = Module.FS.readFile(folder + "/" + name);
  } catch (e) { return Promise.resolve(false); }
  return new Promise((resolve) => {
    let settled = false;
    const settle = (stored) => {
      if (settled) return;
      settled = true;
      if (stored) { storedNames.add(name); writeLedger(); }
      resolve(stored);
    };
    // A storage that never answers counts as one that refused.
    setTimeout(() => settle(false), storeTimeoutMs);
    try {
      const tx = database.transaction(storeName, "readwrite", { durability: "strict" });
      tx.oncomplete = () => settle(true);
      tx.onerror = tx.onabort = () => settle(false);
      tx.objectStore(storeName).put({ timestamp: new Date(), mode: regularFile | 0o644, contents },
        folder + "/" + name);
    } catch (e) { settle(false); }
  });
}

// A browser whose disk has filled may drop a whole database when it opens it
// again. After a refused write the storage is opened again at once, while
// this tab still holds every picture, and what it lost is stored again.
async function checkStorage() {
  try {
    database.close();
    database = null;
    database = await Promise.race([openStorage(), new Promise((_, reject) =>
      setTimeout(() => reject(new Error("no answer")), storeTimeoutMs))]);
    const present = new Set((await storedFiles()).map(([name]) => name));
    const lost = Array.from(storedNames).filter((name) => !present.has(name));
    storedNames = present;
    let again = 0;
    for (const name of lost) if (await putFile(name)) ++again;
    if (lost.length)
      notice("The browser's storage lost " + lost.length + " files when it ran out of space; " +
             again + " were stored again from this page" +
             (again < lost.length ? ": download the others now." : "."));
  } catch (e) {
    database = null;
    notice("The browser's storage failed (" + e + "): download your pictures now.");
  }
}

// Writes run one after the other, and a refused one is checked before the next.
let storageQueue = Promise.resolve();
function storeFile(name) {
  const done = storageQueue.then(async () => {
    const stored = await putFile(name);
    if (stored && channel) channel.postMessage({ name });
    if (!stored && database) await checkStorage();
    showUsage();
    return stored;
  });
  storageQueue = done;
  return done;
}

// What another tab stored comes into this tab's folder.
if (channel) {
  channel.onmessage = async (event) => {
    const name = event.data && event.data.name;
    if (typeof name !== "string" || !database || !Module.calledRun) return;
    try {
      const tx = database.transaction(storeName, "readonly").objectStore(storeName);
      const entry = await request(tx.get(folder + "/" + name));
      if (entry && entry.contents instanceof Uint8Array) {
        takeIntoFolder(name, entry.contents, entry.timestamp);
        storedNames.add(name);
        writeLedger();
        listFiles();
      }
    } catch (e) { /* the next message or a reload brings it */ }
  };
}

// The share of the browser's quota in use, beside the picture list.
async function showUsage() {
  const shown = document.getElementById("usage");
  if (!navigator.storage || !navigator.storage.estimate) { shown.textContent = ""; return; }
  try {
    const { usage, quota } = await navigator.storage.estimate();
    const persisted = navigator.storage.persisted ? await navigator.storage.persisted() : false;
    shown.textContent = "Storage in use: " + (quota ? (100 * usage / quota).toFixed(1) : "?") +
      " % of " + (quota / 1048576).toFixed(1) + " MiB" +
      (persisted ? " (kept)" : " (the browser may clear it when space runs low)");
  } catch (e) { shown.textContent = ""; }
}

function listFiles() {
  const select = document.getElementById("files");
  const chosen = select.value;
  let names = [];
  try {
    names = Module.FS.readdir(folder).filter((n) => /\.(PIC|PRN)$/i.test(n)).sort();
  } catch (e) { return; }
  if (names.join("/") === Array.from(select.options, (o) => o.value).join("/")) return;
  select.textContent = "";
  for (const n of names) select.add(new Option(n, n, false, n === chosen));
}

// ---- the screen ----------------------------------------------------------------
// Sharp 4:3: each dot first grows by whole multiples with no blending, then
// the result is scaled smoothly to the box, so every dot keeps an even size
// and only its edges blend.
function drawScreen() {
  if (!sourceImage) return;
  const box = document.getElementById("monitor").getBoundingClientRect();
  let w = box.width, h = box.height;
  if (w * 3 > h * 4) w = h * 4 / 3; else h = w * 3 / 4;
  const ratio = window.devicePixelRatio || 1;
  const pw = Math.max(1, Math.round(w * ratio)), ph = Math.max(1, Math.round(h * ratio));
  screenCanvas.style.width = (pw / ratio) + "px";
  screenCanvas.style.height = (ph / ratio) + "px";
  if (screenCanvas.width !== pw || screenCanvas.height !== ph) {
    screenCanvas.width = pw;
    screenCanvas.height = ph;
  }
  const kx = Math.max(1, Math.ceil(pw / source.width));
  const ky = Math.max(1, Math.ceil(ph / source.height));
  if (prescaled.width !== source.width * kx || prescaled.height !== source.height * ky) {
    prescaled.width = source.width * kx;
    prescaled.height = source.height * ky;
  }
  const p = prescaled.getContext("2d");
  p.imageSmoothingEnabled = false;
  p.drawImage(source, 0, 0, prescaled.width, prescaled.height);
  const c = screenCanvas.getContext("2d");
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = "medium";
  c.drawImage(prescaled, 0, 0, pw, ph);
}
window.addEventListener("resize", drawScreen);
// The box changes with the page too (the notice under the screen, the key pad).
if ("ResizeObserver" in self) new ResizeObserver(drawScreen).observe(document.getElementById("monitor"));

// ---- the bell --------------------------------------------------------------------
let audio = null;
function beep() {
  // A page may sound only after the user has pressed a key on it; before,
  // the browser would only warn of the attempt.
  if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return;
  try {
    audio = audio || new AudioContext();
    if (audio.state !== "running") { audio.resume(); return; }
    const osc = audio.createOscillator(), gain = audio.createGain();
    osc.type = "square";
    osc.frequency.value = 896;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.15);
  } catch (e) { /* no sound here: the bell is silent */ }
}

function base64Of(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// The folder can be written once the program's storage has been read in.
let storageReady;
const ready = new Promise((resolve) => { storageReady = resolve; });

// What the page's tests wait for, out of the user's sight.
function signal(text) { document.documentElement.dataset.vorkas = text; }

var Module = {
  onRuntimeInitialized: () => storageReady(),
  preRun: [() => {
    const FS = Module.FS;
    FS.mkdir(folder);
    Module.addRunDependency("vorkas-storage");
    (async () => {
      try {
        database = await openStorage();
        // Another version of the page wants the storage: this one lets go.
        database.onversionchange = () => { database.close(); database = null; };
        for (const [name, contents, timestamp] of await storedFiles()) {
          takeIntoFolder(name, contents, timestamp);
          storedNames.add(name);
        }
        const lost = readLedger().filter((name) => !storedNames.has(name));
        if (lost.length)
          notice("The browser lost " + lost.length + " stored files (" + lost.join(", ") +
                 "), most likely when its disk was full.");
        writeLedger();
      } catch (e) {
        storageMissing = true;
        notice("The browser gives the page no storage (" + e + "): nothing made here is kept.");
      }
      FS.chdir(folder);
      Module.removeRunDependency("vorkas-storage");
      if (navigator.storage && navigator.storage.persist) await navigator.storage.persist();
      showUsage();
    })();
  }],
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  // The page's texts for the program: 0 its key script, 1 its link. The
  // link is read once, and the address then drops it.
  vorkasText: (which) => {
    if (which === 0) return keyScript;
    if (pageLink === undefined) {
      const match = /^#picture=(.*)$/.exec(location.hash);
      pageLink = match ? decodeURIComponent(match[1]) : null;
      if (match) history.replaceState(null, "", location.pathname + location.search);
    }
    return pageLink;
  },
  vorkasStore: async (name) => {
    const stored = await storeFile(name);
    if (stored) listFiles(); else notice("File " + name + " not saved.");
    return stored ? 1 : 0;
  },
  // The program has handed over a frame of width x height dots.
  vorkasFrame: (width, height) => {
    screenSize = [width, height];
    takeFrame();
  },
  vorkasOutput: (pointer, length) => {
    let text = "";
    for (const b of memory(Uint8Array).subarray(pointer, pointer + length)) {
      if (b === 7) beep(); else text += String.fromCharCode(b);
    }
    document.getElementById("vorkas-output").textContent += text;
  },
  vorkasKeysDone: (pointer, size) => {
    document.getElementById("vorkas-screen").textContent =
      base64Of(memory(Uint8Array).slice(pointer, pointer + size));
    signal("keys done");
  },
  vorkasEnded: (status) => {
    document.getElementById("ended-text").textContent =
      "The program has ended" + (status ? " (status " + status + ")." : ".");
    document.getElementById("ended").hidden = false;
    document.getElementById("start-again").focus();
    signal("ended " + status);
  },
  vorkasError: (text) => notice(text),
  // The colour numbers of the newest screen, as base64, whenever a test asks.
  vorkasScreen: () => {
    takeFrame();
    const pixels = Module._web_screen_index();
    return base64Of(memory(Uint8Array).slice(pixels, pixels + screenSize[0] * screenSize[1]));
  },
};
let pageLink;  // undefined until the program asks for it
let screenSize = [0, 0];

// Shows the frame the program has handed over, if there is one; the page
// reads its screen, title and picture from then on.
function takeFrame() {
  const rgba = Module._web_take_frame();
  if (!rgba) return;
  const [width, height] = screenSize;
  if (source.width !== width || source.height !== height) {
    source.width = width;
    source.height = height;
  }
  sourceImage = new ImageData(memory(Uint8ClampedArray).slice(rgba, rgba + width * height * 4),
                              width, height);
  Module.vorkasMode = Module._web_shown_mode();
  document.title = Module.UTF8ToString(Module._web_shown_title());
  source.getContext("2d").putImageData(sourceImage, 0, 0);
  drawScreen();
}

// ---- which program ---------------------------------------------------------------
// Worker threads need a cross-origin isolated page. A host that sends the
// headers for it (scripts/serve-web.sh) makes it so; on any other the page's
// service worker adds them, which takes one reload on the first visit. Where
// neither works, the program runs on the page's own thread and says why.
const reloadedKey = "vorkas-reloaded-for-isolation";

function reloadOnce() {
  try {
    if (sessionStorage.getItem(reloadedKey)) return false;
    sessionStorage.setItem(reloadedKey, "1");
  } catch (e) { return false; }
  location.reload();
  return true;
}

// The worker, registered on every visit: it also keeps the page for use offline.
async function registerWorker() {
  if (!("serviceWorker" in navigator)) return "this browser gives the page no service worker";
  try {
    await navigator.serviceWorker.register("vorkas-sw.js");
  } catch (e) {
    return "the browser refused the page's service worker (" + e.message + ")";
  }
  if (self.crossOriginIsolated) return "";
  if (!navigator.serviceWorker.controller) {
    // The first visit: once the worker has taken the page over, one reload
    // brings the page through it.
    await Promise.race([
      new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange",
                                                                        resolve, { once: true })),
      new Promise((resolve) => setTimeout(resolve, 10000))]);
    if (navigator.serviceWorker.controller && reloadOnce()) return null;
  }
  return "the page is not cross-origin isolated, not even through its service worker";
}

(async () => {
  const why = await registerWorker();
  if (why === null) return;  // reloading
  if (self.crossOriginIsolated) {
    try { sessionStorage.removeItem(reloadedKey); } catch (e) { /* nothing kept */ }
  }
  const threads = self.crossOriginIsolated && typeof SharedArrayBuffer === "function";
  document.getElementById("threads").textContent = threads ? "" :
    "One thread, so slower: " + (why || "the page is not cross-origin isolated") + ".";
  const program = document.createElement("script");
  program.id = "program";
  program.src = threads ? "vorkas-web-mt.js" : "vorkas-web.js";
  document.body.appendChild(program);
})();

setInterval(() => { if (Module.FS && Module.calledRun) listFiles(); }, 1000);
screenCanvas.focus();

document.getElementById("download").addEventListener("click", async () => {
  await ready;
  const name = document.getElementById("files").value;
  if (!name) { notice("Choose a file first."); return; }
  const data = Module.FS.readFile(folder + "/" + name);
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([data], { type: "application/octet-stream" }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
});

document.getElementById("upload").addEventListener("change", async (event) => {
  await ready;
  const taken = [], said = [];
  const tell = (text) => {
    if (text) said.push(text);
    notice(said.concat(taken.length ? ["Added " + taken.join(", ") + ": L loads it."] : [])
      .join(" "));
  };
  const files = Array.from(event.target.files);
  event.target.value = "";
  for (const file of files) {
    // Only picture names go into the folder: nothing else, and never a path.
    if (!pictureName.test(file.name)) { tell(file.name + " is not a picture name (NAME.PIC)."); continue; }
    if (file.size !== pictureSize) { tell(file.name + " is not a picture file."); continue; }
    const data = new Uint8Array(await file.arrayBuffer());
    const name = file.name.toUpperCase();
    const existing = Module.FS.readdir(folder).find((n) => n.toUpperCase() === name);
    // A picture of that name is replaced only when the user says so, as the
    // native commands replace one only with --force.
    if (existing && !confirm((name === "VORKAS.PIC" ? "VORKAS.PIC is the root picture. " : "") +
                             "Replace " + existing + " with the uploaded file?")) {
      tell(existing + " kept as it was.");
      continue;
    }
    const target = existing || name;
    const path = folder + "/" + target;
    const before = existing ? Module.FS.readFile(path) : null;
    Module.FS.writeFile(path, data);
    if (await storeFile(target)) {
      taken.push(target);
      tell();
    } else {
      // Back to what the storage holds.
      if (before) Module.FS.writeFile(path, before); else Module.FS.unlink(path);
      tell("File " + target + " not saved.");
    }
    listFiles();
  }
  screenCanvas.focus();
});

// ---- the end, saving and sharing -------------------------------------------------
// Start again is a fresh start of the page, without a key script or a link.
document.getElementById("start-again").addEventListener("click", () => {
  location.replace(location.pathname);
});

function download(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The screen as the window's screenshot shows it (4:3), or the picture alone.
function screenPng(pictureOnly) {
  const sizes = Module._malloc(8);
  const pixels = Module._web_screen_image(pictureOnly ? 1 : 0, sizes, sizes + 4) >> 2;
  const words = memory(Uint32Array);
  const width = words[sizes >> 2], height = words[(sizes >> 2) + 1];
  Module._free(sizes);
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const c = words[pixels + i];
    rgba[4 * i] = c >> 16 & 255;
    rgba[4 * i + 1] = c >> 8 & 255;
    rgba[4 * i + 2] = c & 255;
    rgba[4 * i + 3] = 255;
  }
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d").putImageData(new ImageData(rgba, width, height), 0, 0);
  return new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
}

function currentPictureName() { return Module.UTF8ToString(Module._web_picture_name()) || "VORKAS"; }

for (const [id, pictureOnly, suffix] of [["save-screen", false, "-SCREEN"],
                                         ["save-picture", true, ""]]) {
  document.getElementById(id).addEventListener("click", async () => {
    if (!Module.calledRun) return;
    download(await screenPng(pictureOnly), currentPictureName() + suffix + ".png");
    screenCanvas.focus();
  });
}

document.getElementById("full-screen").addEventListener("click", () => {
  const monitor = document.getElementById("monitor");
  if (document.fullscreenElement) document.exitFullscreen();
  else if (monitor.requestFullscreen) monitor.requestFullscreen().catch(() => {});
  screenCanvas.focus();
});
document.addEventListener("fullscreenchange", drawScreen);

// A link to the current picture; each number in the shortest form that
// reads back as the same double.
function pictureLink() {
  const f = Module._web_picture_fields() >> 3;
  const doubles = memory(Float64Array);
  const v = (i) => doubles[f + i];
  let text = [v(0), v(1), v(2), v(3)].map(String).join(",") + "," + v(4);
  if (v(5)) text += ",julia," + String(v(6)) + "," + String(v(7));
  if (v(8)) text += ",bands";
  return new URL("index.html#picture=" + text, location.href).href;
}

document.getElementById("copy-link").addEventListener("click", async () => {
  if (!Module.calledRun) return;
  const link = pictureLink();
  document.getElementById("link-text").textContent = link;
  try {
    await navigator.clipboard.writeText(link);
    notice("The link to " + currentPictureName() + " is copied.");
  } catch (e) {
    notice("The link to " + currentPictureName() + " is shown above; copy it from there.");
  }
  screenCanvas.focus();
});

// ---- the on-screen key pad ---------------------------------------------------------
// What the explorer needs without a keyboard: letters (the menus, names),
// digits, sign, point and E for Coords, the arrows with a one-pixel toggle,
// Enter, Backspace, Esc; shown on touch screens, and hideable.
const padKeys = [
  ..."1234567890".split("").map((c) => [c, "Digit" + c]),
  ..."QWERTYUIOP".split("").map((c) => [c, "Key" + c]),
  ..."ASDFGHJKL".split("").map((c) => [c, "Key" + c]), ["\u232b", "Backspace"],
  ..."ZXCVBNM".split("").map((c) => [c, "Key" + c]), ["-", "Minus"], [".", "Period"],
  ["+", "Equal", true],
  ["Esc", "Escape"], ["\u2190", "ArrowLeft"], ["\u2191", "ArrowUp"], ["\u2193", "ArrowDown"],
  ["\u2192", "ArrowRight"], ["1 px", "shift"], ["_", "Minus", true], ["Enter", "Enter", false, true],
  ["Y", "KeyY"], ["N", "KeyN"],
];

function padKey(code, shift) {
  const size = Module.lengthBytesUTF8(code) + 1;
  const text = Module._malloc(size);
  Module.stringToUTF8(code, text, size);
  Module._web_pad_key(text, shift ? 1 : 0);
  Module._free(text);
}

const pad = document.getElementById("keypad");
for (const [label, code, shift, wide] of padKeys) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = label;
  button.dataset.code = code;
  if (wide) button.className = "wide";
  if (code === "shift") {
    button.setAttribute("aria-pressed", "false");
    button.title = "Arrows move one pixel";
  }
  // On the press, not the click, so that a quick series of taps is not lost.
  button.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    if (!Module.calledRun) return;
    if (code === "shift") {
      const on = button.getAttribute("aria-pressed") !== "true";
      button.setAttribute("aria-pressed", String(on));
      Module._web_pad_shift(on ? 1 : 0);
    } else {
      padKey(code, shift);
    }
  });
  pad.appendChild(button);
}

const padToggle = document.getElementById("toggle-keypad");
function showPad(shown) {
  pad.hidden = !shown;
  padToggle.setAttribute("aria-pressed", String(shown));
  drawScreen();
}
let padWanted = null;
try { padWanted = localStorage.getItem("vorkas-keypad"); } catch (e) { /* not kept */ }
showPad(padWanted === null ? matchMedia("(pointer: coarse)").matches : padWanted === "shown");
padToggle.addEventListener("click", () => {
  showPad(pad.hidden);
  try { localStorage.setItem("vorkas-keypad", pad.hidden ? "hidden" : "shown"); } catch (e) { /* */ }
  screenCanvas.focus();
});

// A link pasted into the address of an open page: the page opens it afresh.
window.addEventListener("hashchange", () => {
  if (location.hash.startsWith("#picture=")) location.reload();
});
