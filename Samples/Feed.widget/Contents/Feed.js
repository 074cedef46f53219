// A feed reader: fetches the RSS document at the address that the
// preferences give and lists its item titles in a scrolling frame. Titles are
// shown as plain text, never interpreted.

var kLineHeight = 18;
var kMaxItems = 50;
var request = null;
var itemTexts = [];

// The text of the first child element named `name` of `element`, or "".
function childText(element, name) {
    var list = element.getElementsByTagName(name);
    if (!list || list.length === 0)
        return "";
    var node = list.item(0).firstChild;
    var text = "";
    for (; node; node = node.nextSibling) {
        if (node.nodeType === 3 || node.nodeType === 4)
            text += node.nodeValue;
    }
    return text.replace(/\s+/g, " ").replace(/^ | $/g, "");
}

// { title, items: [{ title, link }] } of an RSS document, or null when the
// document is not a feed.
function parseFeed(doc) {
    if (!doc || !doc.documentElement)
        return null;
    var root = doc.documentElement;
    var channels = root.getElementsByTagName("channel");
    if (root.nodeName !== "rss" || channels.length === 0)
        return null;
    var channel = channels.item(0);
    var feed = { title: childText(channel, "title"), items: [] };
    var items = channel.getElementsByTagName("item");
    for (var i = 0; i < items.length && feed.items.length < kMaxItems; i++) {
        var title = childText(items.item(i), "title");
        if (title !== "")
            feed.items.push({ title: title, link: childText(items.item(i), "link") });
    }
    return feed;
}

function clearItems() {
    for (var i = 0; i < itemTexts.length; i++)
        itemTexts[i].removeFromSuperview();
    itemTexts = [];
}

function showMessage(text) {
    clearItems();
    var line = new Text();
    line.data = text;
    line.font = "DejaVu Sans";
    line.size = 12;
    line.color = "#7A7368";
    line.hOffset = 4;
    line.vOffset = 14;
    line.width = 200;
    line.truncation = "end";
    itemFrame.appendChild(line);
    itemTexts.push(line);
}

function openItem(link) {
    if (/^https?:\/\//.test(link))
        openURL(link);
}

function showFeed(feed) {
    clearItems();
    feedTitle.data = feed.title !== "" ? feed.title : "Feed";
    if (feed.items.length === 0) {
        showMessage("No items.");
        return;
    }
    for (var i = 0; i < feed.items.length; i++) {
        var line = new Text();
        line.data = feed.items[i].title;
        line.font = "DejaVu Sans";
        line.size = 12;
        line.color = "#2B2B2B";
        line.hOffset = 4;
        line.vOffset = 14 + i * kLineHeight;
        line.width = 200;
        line.truncation = "end";
        line.onMouseUp = openItem.bind(null, feed.items[i].link);
        itemFrame.appendChild(line);
        itemTexts.push(line);
    }
    itemFrame.updateScrollBars();
}

function loaded() {
    if (request.readyState !== 4)
        return;
    var done = request;
    request = null;
    if (done.status !== 200) {
        showMessage("The feed could not be fetched (" + done.status + ").");
        return;
    }
    var feed = parseFeed(done.responseXML);
    if (feed === null)
        showMessage("This address does not give a feed.");
    else
        showFeed(feed);
}

function refresh() {
    var url = String(preferences.feedURL.value);
    if (!/^https?:\/\//.test(url)) {
        showMessage("Set a feed address in the preferences.");
        return;
    }
    if (request !== null)
        request.abort();
    request = new XMLHttpRequest();
    request.onreadystatechange = loaded;
    request.open("GET", url, true);
    request.send();
}

function startFeed() {
    refreshTimer.interval = (Number(preferences.refreshMinutes.value) || 30) * 60;
    refresh();
}
