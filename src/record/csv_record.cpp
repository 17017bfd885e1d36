/*
 * Writes a whole record as text: a header, then one line for each sample whose time lies in the
 * wanted span. Titles and values come from two functions that test the same view flags in the same
 * order; a change to one needs its match in the other, or values land under the wrong title. One
 * index serves the time and both charts, so each enabled column must be at least as long as
 * viewTime.
 */
#include "record/csv_record.h"

#include "settings/number_text.h"

namespace tramilo::csv {

namespace {

void appendViewFields(std::string& line, const ChartColumns& chart, char number)
{
    const std::string name = fieldText(chart.channel->name);
    line += kSeparator;
    line += channelField(*chart.channel);
    if (chart.views.derivative) {
        line += kSeparator;
        line += "d/dt(" + name + ')';
    }
    if (chart.views.integral) {
        line += kSeparator;
        line += "integ(" + name + ')';
    }
    if (chart.views.lowPass) {
        // The literal below is split after the E9 byte because the following "e" is a hex digit
        // and would be read as part of the escape.
        line += kSeparator;
        // The "é" as its Latin-1 byte: a spreadsheet on a Western desktop shows it as such.
        line += "vue filtr\xE9" "e ";
        line += number;
    }
}

void appendViewValues(std::string& out, const ChartColumns& chart, std::size_t i)
{
    out += kSeparator;
    appendFixed(out, chart.value[i]);
    if (chart.views.derivative) {
        out += kSeparator;
        appendFixed(out, chart.derivative[i]);
    }
    if (chart.views.integral) {
        out += kSeparator;
        appendFixed(out, chart.integral[i]);
    }
    if (chart.views.lowPass) {
        out += kSeparator;
        appendFixed(out, chart.filtered[i]);
    }
}

}  // namespace

std::string recordHeader(const ChartColumns& chart1, const ChartColumns& chart2)
{
    std::string line(kTimeField);
    appendViewFields(line, chart1, '1');
    appendViewFields(line, chart2, '2');
    line += kLineEnd;
    return line;
}

std::string writeRecord(std::span<const double> viewTime, const ChartColumns& chart1, const ChartColumns& chart2,
                        double timeMin, double timeMax)
{
    std::string out = recordHeader(chart1, chart2);
    // Nine columns of at most a dozen characters each for the usual values.
    out.reserve(out.size() + viewTime.size() * 120);
    for (std::size_t i = 0; i < viewTime.size(); ++i) {
        const double t = viewTime[i];
        // Both bounds are included, and the negated test also skips a NaN time.
        if (!(timeMin <= t && t <= timeMax)) continue;
        appendFixed(out, t);
        appendViewValues(out, chart1, i);
        appendViewValues(out, chart2, i);
        out += kLineEnd;
    }
    return out;
}

}  // namespace tramilo::csv
