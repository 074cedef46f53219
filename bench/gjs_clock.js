// The GJS clock of the widget start-up benchmark: the clock face of the
// floor, drawn with cairo from a GJS script in a frameless GTK 3 window,
// once a second. Run as `gjs gjs_clock.js`.
imports.gi.versions.Gtk = '3.0';
const {GLib, Gtk} = imports.gi;
const Cairo = imports.cairo;

const kSize = 160;
let hands = [0, 0, 0];

function tick() {
    const d = new Date();
    const s = d.getSeconds(), m = d.getMinutes() + s / 60, h = (d.getHours() % 12) + m / 60;
    hands = [h / 12 * 2 * Math.PI, m / 60 * 2 * Math.PI, s / 60 * 2 * Math.PI];
}

function hand(cr, angle, length, width, r, g, b) {
    cr.save();
    cr.translate(kSize / 2, kSize / 2);
    cr.rotate(angle);
    cr.setSourceRGB(r, g, b);
    cr.setLineWidth(width);
    cr.setLineCap(Cairo.LineCap.ROUND);
    cr.moveTo(0, length * 0.18);
    cr.lineTo(0, -length);
    cr.stroke();
    cr.restore();
}

function draw(area, cr) {
    const c = kSize / 2;
    cr.setOperator(Cairo.Operator.SOURCE);
    cr.setSourceRGBA(0, 0, 0, 0);
    cr.paint();
    cr.setOperator(Cairo.Operator.OVER);
    cr.arc(c, c, 78, 0, 2 * Math.PI);
    cr.setSourceRGB(0.18, 0.23, 0.28);
    cr.fill();
    cr.arc(c, c, 72, 0, 2 * Math.PI);
    cr.setSourceRGB(0.96, 0.95, 0.91);
    cr.fill();
    cr.setSourceRGB(0.18, 0.23, 0.28);
    for (let i = 0; i < 60; ++i) {
        const a = i * Math.PI / 30;
        const hour = i % 5 === 0;
        const inner = hour ? 58 : 64;
        cr.setLineWidth(hour ? 4 : 1.4);
        cr.moveTo(c + inner * Math.cos(a), c + inner * Math.sin(a));
        cr.lineTo(c + 69 * Math.cos(a), c + 69 * Math.sin(a));
        cr.stroke();
    }
    hand(cr, hands[0], 38, 6, 0.18, 0.23, 0.28);
    hand(cr, hands[1], 56, 4, 0.18, 0.23, 0.28);
    hand(cr, hands[2], 62, 1.5, 0.78, 0.22, 0.18);
    cr.$dispose();
    return true;
}

Gtk.init(null);
const window = new Gtk.Window({type: Gtk.WindowType.TOPLEVEL, title: 'GJS Clock'});
window.set_decorated(false);
window.set_default_size(kSize, kSize);
window.set_app_paintable(true);
const visual = window.get_screen().get_rgba_visual();
if (visual)
    window.set_visual(visual);
const area = new Gtk.DrawingArea();
window.add(area);
area.connect('draw', draw);
window.connect('destroy', () => Gtk.main_quit());
tick();
GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1000, () => {
    tick();
    area.queue_draw();
    return GLib.SOURCE_CONTINUE;
});
window.show_all();
Gtk.main();
