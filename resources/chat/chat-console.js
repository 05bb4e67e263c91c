var shownStep = 0;
var reports = null;
// Addresses in the bubbles are links in this view only. The console finds them in the text of
// the bubbles; each link is kept here with the text it replaced and the address it opens, and the
// body is always read as if the links were that text again.
var links = new WeakMap();
var linksWanted = false;
function ShowBody(step, markup) {
    if (shownStep < step) {
        document.body.innerHTML = markup;
        shownStep = step;
        MakeLinks(document.getElementById("mainform"));
    }
    window.scrollBy(0, 100000);
}
function AppendBlocks(step, blocks) {
    if (shownStep === step - 1) {
        var column = document.getElementById("mainform");
        var last = column.lastElementChild;
        column.insertAdjacentHTML("beforeend", blocks);
        shownStep = step;
        for (var added = last ? last.nextElementSibling : column.firstElementChild; added;
             added = added.nextElementSibling) {
            MakeLinks(added);
        }
    }
    window.scrollBy(0, 100000);
}
function BodyMarkup() {
    var shown = document.body.getElementsByTagName("a");
    if (shown.length === 0) {
        return document.body.innerHTML;
    }
    var copy = document.body.cloneNode(true);
    var copies = Array.from(copy.getElementsByTagName("a"));
    for (var i = 0; i < copies.length; ++i) {
        var link = links.get(shown[i]);
        if (link) {
            copies[i].replaceWith(document.createTextNode(link.text));
        }
    }
    return copy.innerHTML;
}
// The message text under root: the text nodes of the bubbles, without their time lines, the
// operator's name over a sent message, the links already made and the marks of undelivered
// messages.
function MessageTexts(root) {
    var nodes = [];
    if (!root) {
        return nodes;
    }
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        var parent = node.parentElement;
        if (parent.closest("div.style8, div.style9") &&
            !parent.closest("font, b, a, div.undelivered")) {
            nodes.push(node);
        }
    }
    return nodes;
}
function MakeLinks(root) {
    if (!reports) {
        // Made for the whole column once the console can be asked.
        linksWanted = true;
        return;
    }
    var nodes = MessageTexts(root);
    if (nodes.length === 0) {
        return;
    }
    var texts = nodes.map(function (node) {
        return node.data;
    });
    reports.FindLinks(texts, function (found) {
        for (var i = 0; i < nodes.length; ++i) {
            // A text that has changed or gone since it was asked about keeps its own text.
            if (found[i].length > 0 && nodes[i].isConnected && nodes[i].data === texts[i]) {
                LinkText(nodes[i], found[i]);
            }
        }
    });
}
// Replaces the addresses in one text node by links, from the last back, so that the positions of
// the earlier ones stay where they were found.
function LinkText(node, found) {
    for (var i = found.length - 1; i >= 0; --i) {
        var address = node.splitText(found[i].start);
        address.splitText(found[i].length);
        var link = document.createElement("a");
        link.href = found[i].href;
        link.title = found[i].title;
        link.textContent = found[i].shown;
        links.set(link, {text: address.data, href: found[i].href});
        address.replaceWith(link);
    }
}
(function () {
    var waiting = false;
    function report() {
        waiting = false;
        reports.BodyChanged(shownStep, BodyMarkup());
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        reports = channel.objects.reports;
        if (waiting) {
            report();
        }
        if (linksWanted) {
            linksWanted = false;
            MakeLinks(document.getElementById("mainform"));
        }
    });
    // A link opens in the desktop's own programs, never in the page; the console checks the
    // address again before it opens anything.
    function openLink(event) {
        var target = event.target;
        var link = target && target.closest ? target.closest("a") : null;
        if (!link) {
            return false;
        }
        event.preventDefault();
        if (reports && links.has(link)) {
            reports.OpenLink(links.get(link).href);
        }
        return true;
    }
    document.addEventListener("click", function (event) {
        if (openLink(event)) {
            return;
        }
        var target = event.target;
        var mark = target && target.closest ? target.closest("div.undelivered") : null;
        if (reports && mark) {
            reports.UndeliveredClicked(Number(mark.getAttribute("data-mark")));
        }
    }, true);
    // The middle button opens a link as the left one does.
    document.addEventListener("auxclick", function (event) {
        if (event.button === 1) {
            openLink(event);
        }
    }, true);
    new MutationObserver(function (records) {
        for (var i = 0; i < records.length; ++i) {
            if (records[i].target.id === "mainform") {
                if (reports) {
                    report();
                } else {
                    waiting = true;
                }
                return;
            }
        }
    }).observe(document, {subtree: true, childList: true, attributes: true,
                          attributeFilter: ["style"]});
})();
