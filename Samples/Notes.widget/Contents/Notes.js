// A sticky note: the text is kept in the widget's data folder, the paper
// colour and the font are preferences.

var kNoteFile = "note.txt";
var savedText = null;

function notePath() {
    return system.widgetDataFolder + "/" + kNoteFile;
}

// A little darker than the paper, for the edge and the ruled lines.
function shadeOf(colour, factor) {
    var m = /^#([0-9a-fA-F]{6})$/.exec(String(colour));
    if (!m)
        return "#C8B860";
    var n = parseInt(m[1], 16);
    var parts = [(n >> 16) & 255, (n >> 8) & 255, n & 255];
    var out = "#";
    for (var i = 0; i < 3; i++) {
        var v = Math.max(0, Math.min(255, Math.round(parts[i] * factor)));
        out += (v < 16 ? "0" : "") + v.toString(16);
    }
    return out.toUpperCase();
}

function drawPaper() {
    var colour = String(preferences.paperColor.value);
    if (!/^#[0-9a-fA-F]{6}$/.test(colour))
        colour = "#FFF3A0";
    var ctx = paper.getContext("2d");
    ctx.clearRect(0, 0, 200, 200);
    ctx.fillStyle = colour;
    ctx.fillRect(4, 10, 192, 186);
    ctx.strokeStyle = shadeOf(colour, 0.8);
    ctx.lineWidth = 1;
    ctx.strokeRect(4.5, 10.5, 191, 185);
    for (var y = 44; y < 190; y += 18) {
        ctx.beginPath();
        ctx.moveTo(12, y + 0.5);
        ctx.lineTo(188, y + 0.5);
        ctx.stroke();
    }
}

function applyPreferences() {
    noteText.font = String(preferences.noteFont.value);
    drawPaper();
}

function loadNote() {
    var path = notePath();
    if (!filesystem.itemExists(path))
        return "";
    var text = filesystem.readFile(path);
    return text === null || text === undefined ? "" : String(text);
}

function saveNote() {
    saveTimer.ticking = false;
    var text = String(noteText.data);
    if (text === savedText)
        return;
    var path = notePath();
    if (filesystem.writeFile(path, text))
        savedText = text;
    else
        log("Notes: could not save the note to " + path);
}

// Typing saves a moment after the last key, not at every key.
function scheduleSave() {
    saveTimer.ticking = false;
    saveTimer.ticking = true;
}

function startNotes() {
    savedText = loadNote();
    noteText.data = savedText;
    applyPreferences();
}
