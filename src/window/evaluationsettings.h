#pragma once

#include "crossval/steps.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QSpinBox;

// How the window's runs evaluate beyond K: everything the "Ustawienia oceny…" dialog holds.
// The defaults are the design's.
struct EvaluationChoice {
    brevold::Scaling scaling = brevold::Scaling::None;
    brevold::Rule rule = brevold::Rule::Sum;
    brevold::Protocol protocol = brevold::Protocol::ReferenceFold;
    bool stratify = false;
    int repeat = 1;
    // A measure cbOdleglosci does not offer, in force in its place; none: the combo box's.
    std::optional<brevold::Measure> measure{};

    static constexpr int kMaxRepeat = 100;
    bool isDefault() const { return *this == EvaluationChoice{}; }
    // Leave-one-out classifies every object against all the others, whatever the deal: stratified
    // dealing and repeats do not apply to it.
    bool dealApplies() const { return protocol != brevold::Protocol::LeaveOneOut; }
    // The choice without what does not apply: no stratified dealing and one run under leave-one-out.
    EvaluationChoice applicable() const;
    bool operator==(const EvaluationChoice&) const = default;
};

// cbOdleglosci's items in order: the design fixes the combo box to these two measures.
inline constexpr std::array kComboMeasures{brevold::Measure::Cartesian, brevold::Measure::City};

// The measures only the dialog offers: those cbOdleglosci does not, in the table's order.
std::vector<brevold::Measure> dialogMeasures();

// The settings that differ from the default, in words ("odległość Euklidesowa, skalowanie
// min-max, głosowanie"); empty for the default.
QString evaluationText(const EvaluationChoice& choice);

// Every setting on a line of its own, named as the dialog names it ("Walidacja: leave-one-out").
QString evaluationLines(const EvaluationChoice& choice);

// The dialog behind "Ustawienia oceny…".
class EvaluationDialog : public QDialog {
    Q_OBJECT
public:
    EvaluationDialog(const EvaluationChoice& current, QWidget* parent = nullptr);
    // What the dialog holds, without what does not apply (EvaluationChoice::applicable).
    EvaluationChoice choice() const;

private:
    // Greys the settings the chosen protocol ignores; they keep their values for another protocol.
    void protocolChanged();

    QFormLayout* form_ = nullptr;
    QComboBox* measure_ = nullptr; // item 0: the combo box's measure, then dialogMeasures()
    QComboBox* scaling_ = nullptr;
    QComboBox* rule_ = nullptr;
    QComboBox* protocol_ = nullptr;
    QCheckBox* stratify_ = nullptr;
    QSpinBox* repeat_ = nullptr;
};
