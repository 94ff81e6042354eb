#include "confusion.h"

#include "classifier/evaluate.h"

#include <algorithm>
#include <stdexcept>

namespace brevold {

ConfusionMatrix::ConfusionMatrix(int classes)
    : classes_(classes), counts_(std::size_t(classes) * std::size_t(classes), 0)
{
}

ConfusionMatrix& ConfusionMatrix::operator+=(const ConfusionMatrix& other)
{
    if (other.classes_ != classes_)
        throw std::invalid_argument("confusion matrices of different class counts");
    for (std::size_t i = 0; i < counts_.size(); ++i)
        counts_[i] += other.counts_[i];
    return *this;
}

int ConfusionMatrix::correct() const
{
    int n = 0;
    for (int c = 1; c <= classes_; ++c)
        n += at(c, c);
    return n;
}

int ConfusionMatrix::total() const
{
    int n = 0;
    for (const int v : counts_)
        n += v;
    return n;
}

double ConfusionMatrix::accuracy() const
{
    const int n = total();
    return n > 0 ? double(correct()) / double(n) : 0.0;
}

void ConfusionMatrix::print(const std::string& title, Report& report) const
{
    int largest = classes_;
    for (const int v : counts_)
        largest = std::max(largest, v);
    const std::size_t width = std::to_string(largest).size() + 2;
    const auto cell = [width](int v) {
        const std::string s = std::to_string(v);
        return std::string(width - s.size(), ' ') + s;
    };
    report.line(title);
    std::string head(width, ' ');
    for (int p = 1; p <= classes_; ++p)
        head += cell(p);
    report.line(head);
    for (int a = 1; a <= classes_; ++a) {
        std::string row = cell(a);
        for (int p = 1; p <= classes_; ++p)
            row += cell(at(a, p));
        report.line(row);
    }
    report.line("Trafnie: " + std::to_string(correct()) + " z " + std::to_string(total()) +
                "   Total accuracy=" + report.acc(accuracy()));
}

ConfusionMatrix confusionOfAssembled(const Workspace& ws, DistanceFn dist, int K, const std::string& mask)
{
    ConfusionMatrix m(ws.FClassCount);
    const std::vector<int> predicted = predictClasses(ws, dist, K, mask);
    for (std::size_t i = 0; i < predicted.size(); ++i)
        m.count(ws.FQueryLabels[int(i) + 1], predicted[i]);
    return m;
}

ConfusionMatrix confusionSum(const std::vector<ConfusionMatrix>& matrices)
{
    ConfusionMatrix sum = matrices.at(0);
    for (std::size_t i = 1; i < matrices.size(); ++i)
        sum += matrices[i];
    return sum;
}

void printConfusionReport(const std::vector<ConfusionMatrix>& folds, Report& report)
{
    if (folds.empty())
        return;
    report.line("");
    report.line("Macierz pomyłek (wiersz: klasa obiektu, kolumna: klasa przewidziana)");
    for (std::size_t i = 0; i < folds.size(); ++i) {
        report.line("");
        folds[i].print("Fold " + std::to_string(i + 1) + ":", report);
    }
    report.line("");
    confusionSum(folds).print("Suma:", report);
}

} // namespace brevold
