var shownStep = 0;
function ShowBody(step, markup) {
    if (shownStep < step) {
        document.body.innerHTML = markup;
        shownStep = step;
    }
    window.scrollBy(0, 100000);
}
function AppendBlocks(step, blocks) {
    if (shownStep === step - 1) {
        document.getElementById("mainform").insertAdjacentHTML("beforeend", blocks);
        shownStep = step;
    }
    window.scrollBy(0, 100000);
}
(function () {
    var reports = null;
    var waiting = false;
    function report() {
        waiting = false;
        reports.BodyChanged(shownStep, document.body.innerHTML);
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        reports = channel.objects.reports;
        if (waiting) {
            report();
        }
    });
    document.addEventListener("click", function (event) {
        var target = event.target;
        var mark = target && target.closest ? target.closest("div.undelivered") : null;
        if (reports && mark) {
            reports.UndeliveredClicked(Number(mark.getAttribute("data-mark")));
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
