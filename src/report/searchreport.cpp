/*
 * Words the search's results for a report: searchResultLine fills a buffer the caller reuses,
 * while reportSearchBest sends the closing lines straight to the sink.
 */
#include "searchreport.h"

#include "clock.h"

#include <charconv>

namespace brevold {

void searchResultLine(std::string& line, const std::string& mask, int K, double acc, char sep)
{
    line.assign("Atrybuty=");
    line += mask;
    line += "    K=";
    // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room.
    char digits[12];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, K).ptr);
    line += "   Total accuracy=";
    line += formatAcc(acc, sep);
}

double reportSearchBest(Report& report, const std::string& mask, int K, double acc, double startTime)
{
    report.line("");
    report.line("Optymalne:");
    report.line("Atrybuty=" + mask + "   K=" + std::to_string(K) + "   Total accuracy=" + report.acc(acc));
    report.line("");
    // startTime must come from the same local day count as nowDateTime.
    const double elapsed = nowDateTime() - startTime;
    report.line("Czas pracy: " + report.duration(elapsed));
    return elapsed;
}

} // namespace brevold
