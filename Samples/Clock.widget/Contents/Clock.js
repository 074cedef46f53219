// An analog clock: the dial is a picture, the hands are drawn on a canvas
// once a second, and the time is also written below the dial.

var kCentre = 80;

// The angle of each hand in radians, clockwise from twelve o'clock.
function handAngles(date) {
    var seconds = date.getSeconds();
    var minutes = date.getMinutes() + seconds / 60;
    var hours = (date.getHours() % 12) + minutes / 60;
    return {
        hour: hours / 12 * 2 * Math.PI,
        minute: minutes / 60 * 2 * Math.PI,
        second: seconds / 60 * 2 * Math.PI
    };
}

function pad(n) {
    return n < 10 ? "0" + n : "" + n;
}

// "14:05:09" in 24-hour time, "2:05:09 PM" otherwise; seconds on request.
function formatTime(date, use24Hour, withSeconds) {
    var hours = date.getHours();
    var text;
    if (use24Hour) {
        text = pad(hours) + ":" + pad(date.getMinutes());
    } else {
        var h = hours % 12;
        text = (h === 0 ? 12 : h) + ":" + pad(date.getMinutes());
    }
    if (withSeconds)
        text += ":" + pad(date.getSeconds());
    if (!use24Hour)
        text += hours < 12 ? " AM" : " PM";
    return text;
}

function isOn(preference) {
    var value = String(preference.value);
    return value === "1" || value === "true";
}

function drawHand(ctx, angle, length, width, colour) {
    ctx.save();
    ctx.translate(kCentre, kCentre);
    ctx.rotate(angle);
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.lineCap = "round";
    ctx.beginPath();
    ctx.moveTo(0, length * 0.18);
    ctx.lineTo(0, -length);
    ctx.stroke();
    ctx.restore();
}

function tick() {
    var now = new Date();
    var angles = handAngles(now);
    var withSeconds = isOn(preferences.showSeconds);
    var ctx = hands.getContext("2d");
    ctx.clearRect(0, 0, 160, 160);
    drawHand(ctx, angles.hour, 38, 6, "#2E3A48");
    drawHand(ctx, angles.minute, 56, 4, "#2E3A48");
    if (withSeconds)
        drawHand(ctx, angles.second, 62, 1.5, "#C8372D");
    ctx.fillStyle = "#C8372D";
    ctx.fillEllipse(kCentre - 4, kCentre - 4, 8, 8);
    digits.data = formatTime(now, isOn(preferences.use24Hour), withSeconds);
}

function toggleSeconds() {
    preferences.showSeconds.value = isOn(preferences.showSeconds) ? "0" : "1";
    savePreferences();
    tick();
}
