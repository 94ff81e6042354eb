#pragma once

#include "crossval/steps.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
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
    bool operator==(const EvaluationChoice&) const = default;
};

// The settings that differ from the default, in words ("skalowanie min-max, głosowanie"); empty
// for the default.
QString evaluationText(const EvaluationChoice& choice);

// The dialog behind "Ustawienia oceny…".
class EvaluationDialog : public QDialog {
    Q_OBJECT
public:
    EvaluationDialog(const EvaluationChoice& current, QWidget* parent = nullptr);
    EvaluationChoice choice() const;

private:
    QComboBox* scaling_ = nullptr;
    QComboBox* rule_ = nullptr;
    QComboBox* protocol_ = nullptr;
    QCheckBox* stratify_ = nullptr;
    QSpinBox* repeat_ = nullptr;
};
