#pragma once

#include "crossval/steps.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QSpinBox;

// How the window's runs evaluate beyond the measure and K: everything the "Ustawienia oceny…"
// dialog holds. The defaults are the design's.
struct EvaluationChoice {
    brevold::Scaling scaling = brevold::Scaling::None;
    brevold::Rule rule = brevold::Rule::Sum;
    brevold::Protocol protocol = brevold::Protocol::ReferenceFold;
    bool stratify = false;
    int repeat = 1;

    static constexpr int kMaxRepeat = 100;
    bool isDefault() const { return *this == EvaluationChoice{}; }
    // Leave-one-out classifies every object against all the others, whatever the deal: stratified
    // dealing and repeats do not apply to it.
    bool dealApplies() const { return protocol != brevold::Protocol::LeaveOneOut; }
    // The choice without what does not apply: no stratified dealing and one run under leave-one-out.
    EvaluationChoice applicable() const;
    bool operator==(const EvaluationChoice&) const = default;
};

// The settings that differ from the default, in words ("skalowanie min-max, głosowanie"); empty
// for the default.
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
    QComboBox* scaling_ = nullptr;
    QComboBox* rule_ = nullptr;
    QComboBox* protocol_ = nullptr;
    QCheckBox* stratify_ = nullptr;
    QSpinBox* repeat_ = nullptr;
};
