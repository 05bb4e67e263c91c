function onWheel(e) {
    e = e || window.event;
    var chatform = document.getElementById("chatform");
    var target = e.target || e.srcElement;
    if (!chatform || !chatform.contains(target)) {
        return;
    }
    // Turned away from the user, the wheel gives a negative deltaY or detail but a positive
    // wheelDelta; delta has the sign of wheelDelta, so that turn shows earlier messages.
    var delta = -e.deltaY || -e.detail || e.wheelDelta;
    var s = opposite(delta);
    var mainform = document.getElementById("mainform");
    var T = parseInt(getTranslateY(mainform), 10);
    var y = -T;
    var H = mainform.offsetHeight;
    if (y <= H - 15 * s && y + 15 * s >= 0) {
        mainform.style.transform = "translateY(" + (T - 15 * s) + "px)";
    }
    if (e.preventDefault) {
        e.preventDefault();
    } else {
        e.returnValue = false;
    }
}
function getTranslateY(obj) {
    var style = obj.style;
    var transform =
        style.transform || style.webkitTransform || style.MozTransform || style.msTransform;
    var match = /translateY\((-?[0-9]+(px|em|%|ex|ch|rem|vh|vw|vmin|vmax|mm|cm|in|pt|pc))\)/
        .exec(transform || "");
    return match ? match[1] : "0";
}
function opposite(number) {
    return number < 0 ? 1 : -1;
}
function doupdate(message, i, title) {
    var mainform = document.getElementById("mainform");
    var div = document.createElement("div");
    div.textContent = message;
    div.title = title;
    if (i == 1) {
        div.className = "style9";
        mainform.appendChild(div);
    } else {
        div.className = "style8";
        mainform.appendChild(div);
        mainform.style.transform = "translateY(" + (100 - mainform.offsetHeight) + "px)";
    }
}
function l() {
    // Bound to the document, not to the column: showing a dialog replaces the body, column and
    // all. Not passive, or the engine would ignore the cancelling of its own scrolling.
    if (document.addEventListener) {
        var options = {passive: false};
        if ("onwheel" in document) {
            document.addEventListener("wheel", onWheel, options);
        } else if ("onmousewheel" in document) {
            document.addEventListener("mousewheel", onWheel, options);
        } else {
            document.addEventListener("MozMousePixelScroll", onWheel, options);
        }
    } else {
        document.attachEvent("onmousewheel", onWheel);
    }
}
if (document.readyState == "complete") {
    l();
} else if (window.attachEvent) {
    window.attachEvent("onload", l);
} else {
    window.addEventListener("load", l, false);
}
