#pragma once

#include "search/strategychoice.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

// How the search window walks the subsets and scores them, beyond its own controls.
struct StrategyChoice {
    brevold::Strategy strategy = brevold::Strategy::Exhaustive;
    std::optional<double> tol{}; // a sequential path's early stop
    bool protocolScore = false; // each subset's mean over the steps of "Ustawienia oceny…"'s protocol
    bool sequential() const { return brevold::strategyRow(strategy).sequential; }
    bool operator==(const StrategyChoice&) const = default;
};

// The choice in words for "Wyniki dla: …"; empty for the exhaustive walk on the reference fold.
QString strategyText(const StrategyChoice& choice);

// The dialog behind "Strategia przeszukiwania…". `protocol` names the main window's protocol
// when it is one of folds or leave-one-out, else is empty and the score stays the fold's.
class StrategyDialog : public QDialog {
    Q_OBJECT
public:
    StrategyDialog(const StrategyChoice& current, const QString& protocol, QWidget* parent = nullptr);
    StrategyChoice choice() const;

private:
    // Greys what the exhaustive walk does not take.
    void strategyChanged();

    QComboBox* strategy_ = nullptr;
    QCheckBox* useTol_ = nullptr;
    QDoubleSpinBox* tol_ = nullptr;
    QRadioButton* foldScore_ = nullptr;
    QRadioButton* protocolScore_ = nullptr;
};
