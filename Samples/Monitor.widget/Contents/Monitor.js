// A system monitor: processor load and memory in use, sampled once a second
// and drawn as two lines over the last 40 seconds, with the battery's charge.

var kSamples = 40;
var kGraphWidth = 160;
var kGraphHeight = 80;
var cpuHistory = [];
var memoryHistory = [];

// Keeps the newest kSamples values, oldest first.
function remember(history, value) {
    history.push(Math.max(0, Math.min(100, Number(value) || 0)));
    while (history.length > kSamples)
        history.shift();
}

// The battery's charge in per cent, or null without a battery.
function batteryPercent(batteries) {
    if (!batteries || batteries.length === 0)
        return null;
    var b = batteries[0];
    var max = Number(b.maximumCapacity);
    if (!(max > 0))
        return null;
    return Math.round(Number(b.currentCapacity) / max * 100);
}

function yFor(percent) {
    return kGraphHeight - 2 - percent / 100 * (kGraphHeight - 4);
}

function drawLine(ctx, history, colour) {
    if (history.length === 0)
        return;
    var step = kGraphWidth / (kSamples - 1);
    var x0 = kGraphWidth - (history.length - 1) * step;
    ctx.strokeStyle = colour;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(x0, yFor(history[0]));
    for (var i = 1; i < history.length; i++)
        ctx.lineTo(x0 + i * step, yFor(history[i]));
    ctx.stroke();
}

function drawGraph() {
    var ctx = graph.getContext("2d");
    ctx.clearRect(0, 0, kGraphWidth, kGraphHeight);
    ctx.fillStyle = "#0E141A";
    ctx.fillRect(0, 0, kGraphWidth, kGraphHeight);
    ctx.strokeStyle = "#2A3744";
    ctx.lineWidth = 1;
    for (var p = 25; p < 100; p += 25) {
        ctx.beginPath();
        ctx.moveTo(0, Math.round(yFor(p)) + 0.5);
        ctx.lineTo(kGraphWidth, Math.round(yFor(p)) + 0.5);
        ctx.stroke();
    }
    drawLine(ctx, memoryHistory, "#5FA8E8");
    drawLine(ctx, cpuHistory, "#5FD38D");
}

function sample() {
    var cpu = system.cpu.activity;
    var memory = system.memory.load;
    remember(cpuHistory, cpu);
    remember(memoryHistory, memory);
    drawGraph();
    cpuLabel.data = "CPU " + cpuHistory[cpuHistory.length - 1] + " %";
    memoryLabel.data = "Memory " + memoryHistory[memoryHistory.length - 1] + " %";
    var charge = batteryPercent(system.battery);
    batteryLabel.data = charge === null ? "Battery: none" : "Battery " + charge + " %";
}
