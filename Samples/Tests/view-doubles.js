// Stand-ins for the view classes that the sample scripts draw on, for the
// script-level tests. Each method checks its argument count as the real class
// does (exact counts, drawImage 3, 5 or 9) and every call is recorded in
// `calls` as "name/argc"; styles must be colours the engine parses.
var calls = [];

function record(name, counts) {
    return function () {
        if (counts.indexOf(arguments.length) < 0)
            throw name + "(): Wrong number of parameters. Got " + arguments.length;
        calls.push(name + "/" + arguments.length);
    };
}

function isColour(text) {
    return /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(text) ||
        /^rgba?\([^)]*\)$/.test(text) || /^[a-z]+$/.test(text);
}

function Context2D() {
    var counts = {
        fillRect: [4], strokeRect: [4], clearRect: [4], fillEllipse: [4], strokeEllipse: [4],
        save: [0], restore: [0], rotate: [1], translate: [2], scale: [2],
        createLinearGradient: [4], createRadialGradient: [6], createPattern: [2],
        beginPath: [0], closePath: [0], moveTo: [2], lineTo: [2], bezierCurveTo: [6],
        quadraticCurveTo: [4], arcTo: [5], arc: [6], rect: [4], ellipse: [4], stroke: [0],
        fill: [0], clip: [0], drawImage: [3, 5, 9]
    };
    for (var name in counts)
        this[name] = record(name, counts[name]);
    var styles = {};
    ["fillStyle", "strokeStyle"].forEach(function (name) {
        Object.defineProperty(this, name, {
            get: function () { return styles[name]; },
            set: function (v) {
                if (!isColour(String(v)))
                    throw name + ": not a colour: " + v;
                styles[name] = v;
                calls.push(name + "=" + v);
            }
        });
    }, this);
    var words = { lineCap: ["butt", "round", "square"], lineJoin: ["miter", "round", "bevel"] };
    Object.keys(words).forEach(function (name) {
        Object.defineProperty(this, name, {
            set: function (v) {
                if (words[name].indexOf(String(v).toLowerCase()) < 0)
                    throw name + ": unknown value " + v;
            }
        });
    }, this);
    this.lineWidth = 1;
    this.globalAlpha = 1;
}

function CanvasDouble() {
    var context = new Context2D();
    this.getContext = function (id) {
        if (arguments.length !== 1 || id !== "2d")
            throw "getContext(): invalid parameter passed.";
        return context;
    };
}

function ViewDouble() {
    this.data = "";
    this.parent = null;
    this.removeFromSuperview = record("removeFromSuperview", [0]);
}

function FrameDouble() {
    var children = [];
    this.children = children;
    this.appendChild = function (view) {
        if (arguments.length !== 1 || !(view instanceof ViewDouble))
            throw "appendChild: not a view";
        children.push(view);
        view.parent = this;
        return view;
    };
    this.updateScrollBars = record("updateScrollBars", [0]);
}

var Text = function () { ViewDouble.call(this); };
Text.prototype = Object.create(ViewDouble.prototype);
