// The console's only script: the code countdowns and the charts, whose data the page
// carries in data attributes. Pages work without it; they only lose these.
"use strict";

(function () {
    function countdown(element) {
        const remaining = Number(element.dataset.remaining);
        const started = Date.now();
        function tick() {
            const elapsed = Math.floor((Date.now() - started) / 1000);
            const left = Math.max(0, remaining - elapsed);
            if (left === 0) {
                element.textContent = "已过期";
                return;
            }
            const seconds = left % 60;
            element.textContent = "剩余 " + Math.floor(left / 60) + ":" + (seconds < 10 ? "0" : "") + seconds;
            setTimeout(tick, 1000 - ((Date.now() - started) % 1000));
        }
        tick();
    }

    // Mid-tone colours that read on the light and on the dark background alike.
    const palette = ["#3b82f6", "#22c55e", "#f97316", "#a855f7", "#ec4899"];
    const fixed = { "其他应用": "#14b8a6", "空闲": "#94a3b8", "离开": "#64748b", "切换": "#eab308" };

    function chart(canvas) {
        const data = JSON.parse(canvas.dataset.chart);
        const style = getComputedStyle(document.body);
        const text = style.color;
        const grid = style.getPropertyValue("--border").trim();
        data.datasets.forEach(function (set, index) {
            set.backgroundColor = fixed[set.label] || palette[index % palette.length];
        });
        const axis = function (title) {
            return { stacked: true, ticks: { color: text }, grid: { color: grid }, title: title };
        };
        new Chart(canvas, {
            type: "bar",
            data: { labels: data.labels, datasets: data.datasets },
            options: {
                animation: false,
                maintainAspectRatio: false,
                // A series with nothing in it would only lengthen the legend.
                plugins: {
                    legend: {
                        labels: {
                            color: text,
                            filter: function (item, chartData) {
                                return chartData.datasets[item.datasetIndex].data.some(function (value) {
                                    return value > 0;
                                });
                            },
                        },
                    },
                },
                scales: { x: axis(undefined), y: axis({ display: true, text: data.unit, color: text }) },
            },
        });
    }

    document.querySelectorAll("[data-remaining]").forEach(countdown);
    if (typeof Chart !== "undefined") {
        document.querySelectorAll("canvas[data-chart]").forEach(chart);
    }
})();
