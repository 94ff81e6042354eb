/*
 * Lets the user choose a search strategy, its tolerance and how a subset is scored, and puts such
 * a choice into words. The constructor fills the controls from the current choice,
 * strategyChanged() keeps the tolerance controls in step with the strategy, and choice() reads the
 * controls back. The dialog stores no result of its own, so the caller asks choice() for it.
 */
#include "strategydialog.h"
#include "named.h"
#include "tablelabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QVBoxLayout>

// Names only what applies, joined by "; ", and is empty when nothing does. A tolerance is left out
// unless the strategy is sequential; its decimal sign follows the default locale, so 0.001 reads
// "tol 0,001" in Polish.
QString strategyText(const StrategyChoice& c)
{
    QStringList parts;
    if (c.sequential())
        parts << QStringLiteral("strategia: ") + labelOf(brevold::strategyRow(c.strategy));
    if (c.sequential() && c.tol)
        parts << QStringLiteral("tol %1").arg(QLocale().toString(*c.tol, 'g', 6));
    if (c.protocolScore)
        parts << QStringLiteral("ocena podzbioru: protokół z „Ustawień oceny…”");
    return parts.join(QStringLiteral("; "));
}

StrategyDialog::StrategyDialog(const StrategyChoice& current, const QString& protocol, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("StrategyDialog"));
    setWindowTitle(QStringLiteral("Strategia przeszukiwania"));
    auto* form = new QFormLayout(this);
    strategy_ = named(new QComboBox(this), "strategy");
    strategy_->addItems(labelsOf(brevold::kStrategies, brevold::strategyRow));
    // The enum's value serves as the row number, and choice() turns the row back through
    // kStrategies, so the enum and that table must keep the same order.
    strategy_->setCurrentIndex(int(current.strategy));
    form->addRow(QStringLiteral("Strategia:"), strategy_);

    useTol_ = named(new QCheckBox(QStringLiteral("zatrzymaj, gdy krok poprawia o mniej niż"), this), "useTol");
    tol_ = named(new QDoubleSpinBox(this), "tol");
    // Decimals and range go before the value: the spin box's defaults, two decimals and a minimum
    // of 0, would turn 0.001 into 0 and a negative tolerance into 0.
    tol_->setDecimals(4);
    tol_->setRange(-1.0, 1.0);
    tol_->setSingleStep(0.001);
    tol_->setValue(current.tol.value_or(0.001));
    useTol_->setChecked(current.tol.has_value());
    auto* tolRow = new QHBoxLayout;
    tolRow->addWidget(useTol_);
    tolRow->addWidget(tol_);
    form->addRow(QStringLiteral("Tolerancja:"), tolRow);

    foldScore_ = named(new QRadioButton(QStringLiteral("na zbiorze odniesienia okna"), this), "foldScore");
    protocolScore_ = named(new QRadioButton(protocol.isEmpty() ? QStringLiteral("średnia protokołu z „Ustawień oceny…”")
                                                               : QStringLiteral("średnia protokołu: ") + protocol,
                                            this),
                           "protocolScore");
    // Without a protocol this score cannot be chosen, and a current choice that asks for it falls
    // back to the other button. The two buttons exclude each other because they share a parent.
    protocolScore_->setEnabled(!protocol.isEmpty());
    if (protocol.isEmpty())
        protocolScore_->setToolTip(QStringLiteral("Wybierz w „Ustawieniach oceny…” walidację krzyżową albo "
                                                  "leave-one-out."));
    (current.protocolScore && !protocol.isEmpty() ? protocolScore_ : foldScore_)->setChecked(true);
    auto* scores = new QVBoxLayout;
    scores->addWidget(foldScore_);
    scores->addWidget(protocolScore_);
    form->addRow(QStringLiteral("Ocena podzbioru:"), scores);

    auto* note = new QLabel(QStringLiteral("Strategie sekwencyjne idą jedną ścieżką kroków (remisy wygrywa atrybut o "
                                           "niższym numerze) i przyjmują dane do 100 atrybutów; atrybuty zaznaczone w "
                                           "tabeli ról można połączyć poleceniem „Grupuj” z jej menu podręcznego."),
                            this);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // Connected only now, so that filling the controls above did not call the slot before they all
    // existed; the call below sets the first state instead.
    connect(strategy_, &QComboBox::currentIndexChanged, this, &StrategyDialog::strategyChanged);
    connect(useTol_, &QCheckBox::toggled, this, &StrategyDialog::strategyChanged);
    strategyChanged();
    setMinimumWidth(460);
}

// Raising the minimum also changes the value: -0.01 set for a strategy that does not add becomes 0
// on switching to one that does, and stays 0 on switching back.
void StrategyDialog::strategyChanged()
{
    const StrategyChoice c = choice();
    useTol_->setEnabled(c.sequential());
    tol_->setEnabled(c.sequential() && useTol_->isChecked());
    // A negative tolerance lets a backward path fall; going forward it is refused, as in the batch tool.
    tol_->setMinimum(c.sequential() && !brevold::strategyRow(c.strategy).adds ? -1.0 : 0.0);
}

StrategyChoice StrategyDialog::choice() const
{
    StrategyChoice c;
    c.strategy = brevold::kStrategies.at(std::size_t(strategy_->currentIndex()));
    // A disabled tolerance field keeps its number, so both conditions are checked again here and
    // tol stays empty unless it applies.
    if (c.sequential() && useTol_->isChecked())
        c.tol = tol_->value();
    c.protocolScore = protocolScore_->isChecked();
    return c;
}
