// The page around the explorer: its storage, the screen's scaling, the
// picture folder's buttons, and what the tests read.
"use strict";

const folder = "/pictures";
const pictureName = /^[A-Za-z0-9_]{1,8}\.PIC$/i;
const pictureSize = 4 * 28032 + 80;

const screenCanvas = document.getElementById("screen");
const source = document.createElement("canvas");   // 640 x 350, one pixel a dot
const prescaled = document.createElement("canvas"); // whole multiples of it
let sourceImage = null;

function notice(text) { document.getElementById("notice").textContent = text; }

// ---- storage ----------------------------------------------------------------
let syncing = null;
let syncAgain = false;
function syncStorage() {
  if (syncing) { syncAgain = true; return syncing; }
  syncing = new Promise((resolve) => {
    Module.FS.syncfs(false, (err) => {
      if (err) notice("The picture folder could not be stored: " + err);
      syncing = null;
      resolve();
      if (syncAgain) { syncAgain = false; syncStorage(); }
    });
  });
  return syncing;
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

// ---- the bell --------------------------------------------------------------------
let audio = null;
function beep() {
  try {
    audio = audio || new AudioContext();
    // A page may sound only after the user has pressed a key on it.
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

var Module = {
  onRuntimeInitialized: () => storageReady(),
  preRun: [() => {
    const FS = Module.FS;
    FS.mkdir(folder);
    FS.mount(FS.filesystems.IDBFS, {}, folder);
    Module.addRunDependency("vorkas-storage");
    FS.syncfs(true, (err) => {
      if (err) notice("The stored pictures could not be read: " + err);
      FS.chdir(folder);
      Module.removeRunDependency("vorkas-storage");
    });
  }],
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  vorkasKeys: () => new URLSearchParams(location.search).get("keys"),
  vorkasPresent: (pointer, width, height) => {
    if (source.width !== width || source.height !== height) {
      source.width = width;
      source.height = height;
    }
    sourceImage = new ImageData(new Uint8ClampedArray(Module.HEAPU8.subarray(pointer,
        pointer + width * height * 4)), width, height);
    source.getContext("2d").putImageData(sourceImage, 0, 0);
    drawScreen();
  },
  vorkasOutput: (bytes) => {
    let text = "";
    for (const b of bytes) {
      if (b === 7) beep(); else text += String.fromCharCode(b);
    }
    document.getElementById("vorkas-output").textContent += text;
  },
  vorkasKeysDone: (pointer, size) => {
    const dump = base64Of(Module.HEAPU8.slice(pointer, pointer + size));
    syncStorage().then(() => {
      document.getElementById("vorkas-screen").textContent = dump;
      document.title = "vorkas: keys done";
    });
  },
  vorkasEnded: (status) => {
    syncStorage().then(() => {
      notice("The program has ended (status " + status + "). Reload the page to start again.");
      document.title = "vorkas: ended " + status;
    });
  },
  vorkasError: (text) => notice(text),
  // The screen's colour numbers as base64, whenever a test asks.
  vorkasScreen: () => base64Of(Module.HEAPU8.slice(Module._web_screen_index(),
      Module._web_screen_index() + 640 * 350)),
  // The tests' signals ("vorkas: ...") stay once given.
  vorkasTitle: (text) => { if (!document.title.startsWith("vorkas:")) document.title = text; },
};

// Worker threads need a cross-origin isolated page (scripts/serve-web.sh
// serves it so); anywhere else the program runs on the page's own thread.
const program = document.createElement("script");
program.src = self.crossOriginIsolated ? "vorkas-web-mt.js" : "vorkas-web.js";
document.body.appendChild(program);

setInterval(() => { if (Module.FS && Module.calledRun) { syncStorage(); listFiles(); } }, 1000);
window.addEventListener("pagehide", () => { if (Module.FS) syncStorage(); });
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
  const taken = [];
  for (const file of event.target.files) {
    // Only picture names go into the folder: nothing else, and never a path.
    if (!pictureName.test(file.name)) { notice(file.name + " is not a picture name (NAME.PIC)."); continue; }
    if (file.size !== pictureSize) { notice(file.name + " is not a picture file."); continue; }
    const data = new Uint8Array(await file.arrayBuffer());
    Module.FS.writeFile(folder + "/" + file.name.toUpperCase(), data);
    taken.push(file.name.toUpperCase());
  }
  event.target.value = "";
  if (taken.length) {
    await syncStorage();
    listFiles();
    notice("Added " + taken.join(", ") + ": L loads it.");
  }
  screenCanvas.focus();
});
