/*
 * Holds the rules for the evaluation settings: their wording for display, their reduction to what
 * the protocol uses, and the dialog that edits them. The dialog's constructor turns an
 * EvaluationChoice into widget states and choice() turns the states back, so both must agree on
 * the order of items in each combo box. choice() passes its result through applicable(), and
 * protocolChanged() asks that result which widgets to grey.
 */
#include "evaluationsettings.h"
#include "named.h"
#include "tablelabel.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QStringList>

namespace {

// The dialog's labels, which also name the settings in the status bar's tooltip.
const QString kMeasureLabel = QStringLiteral("Metoda odległości:");
const QString kScalingLabel = QStringLiteral("Skalowanie atrybutów:");
const QString kRuleLabel = QStringLiteral("Reguła klasyfikacji:");
const QString kProtocolLabel = QStringLiteral("Walidacja:");
const QString kStratifyLabel = QStringLiteral("Foldy warstwowe:");
const QString kRepeatLabel = QStringLiteral("Powtórzenia (losowania):");

} // namespace

// Filters kMeasures and keeps its order. The dialog calls this once to fill its list and again in
// choice() to turn an index back into a measure, so the result must be the same each time.
std::vector<brevold::Measure> dialogMeasures()
{
    std::vector<brevold::Measure> out;
    for (brevold::Measure m : brevold::kMeasures)
        if (std::find(kComboMeasures.begin(), kComboMeasures.end(), m) == kComboMeasures.end())
            out.push_back(m);
    return out;
}

// Defaults are skipped, so a choice with only stratified folds and 5 repeats gives "foldy
// warstwowe, powtórzeń: 5". The fields are taken as they stand: under leave-one-out, pass the
// result of applicable() to keep unused settings out.
QString evaluationText(const EvaluationChoice& c)
{
    QStringList parts;
    if (c.measure)
        parts << QStringLiteral("odległość ") + labelOf(brevold::measureRow(*c.measure));
    if (c.scaling != brevold::Scaling::None)
        parts << QStringLiteral("skalowanie ") + labelOf(brevold::scalingRow(c.scaling));
    if (c.rule != brevold::Rule::Sum)
        parts << labelOf(brevold::ruleRow(c.rule));
    if (c.protocol != brevold::Protocol::ReferenceFold) {
        // A string_view need not end in a null character, so its length is passed along.
        const std::string_view word = brevold::protocolRow(c.protocol).shortLabel;
        parts << QStringLiteral("walidacja ") + QString::fromUtf8(word.data(), qsizetype(word.size()));
    }
    if (c.stratify)
        parts << QStringLiteral("foldy warstwowe");
    if (c.repeat > 1)
        parts << QStringLiteral("powtórzeń: %1").arg(c.repeat);
    return parts.join(QStringLiteral(", "));
}

// Unlike evaluationText, this lists defaults too, and marks the stratification and repeats as not
// applicable under leave-one-out whatever their stored values.
QString evaluationLines(const EvaluationChoice& c)
{
    const QString notApplicable = QStringLiteral("nie dotyczy (leave-one-out)");
    const QChar space = QLatin1Char(' ');
    // The measure's line only where the dialog's measure is in force: the combo box shows the others.
    const QString measure =
        c.measure ? kMeasureLabel + space + labelOf(brevold::measureRow(*c.measure)) + QLatin1Char('\n') : QString();
    // The measure's text carries its own line break, so leaving it out does not leave an empty
    // first line.
    return measure + QStringList{kScalingLabel + space + labelOf(brevold::scalingRow(c.scaling)),
                       kRuleLabel + space + labelOf(brevold::ruleRow(c.rule)),
                       kProtocolLabel + space + labelOf(brevold::protocolRow(c.protocol)),
                       kStratifyLabel + space +
                           (!c.dealApplies() ? notApplicable
                            : c.stratify     ? QStringLiteral("tak")
                                             : QStringLiteral("nie")),
                       kRepeatLabel + space + (!c.dealApplies() ? notApplicable : QString::number(c.repeat))}
        .join(QLatin1Char('\n'));
}

// Works on a copy. Leave-one-out with stratify set and repeat 10 comes back with stratify false
// and repeat 1; the scaling, rule, protocol and measure stay as they were.
EvaluationChoice EvaluationChoice::applicable() const
{
    EvaluationChoice c = *this;
    if (!c.dealApplies()) {
        c.stratify = false;
        c.repeat = 1;
    }
    return c;
}

EvaluationDialog::EvaluationDialog(const EvaluationChoice& current, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EvaluationDialog"));
    setWindowTitle(QStringLiteral("Ustawienia oceny"));
    form_ = new QFormLayout(this);
    measure_ = named(new QComboBox(this), "measure");
    // Stays selected when the current choice has no measure, or has one the loop below does not
    // offer.
    measure_->addItem(QStringLiteral("z okna głównego"));
    const std::vector<brevold::Measure> measures = dialogMeasures();
    for (brevold::Measure m : measures) {
        measure_->addItem(labelOf(brevold::measureRow(m)));
        // The item was added just above, so its index is the last one. An empty optional equals no
        // measure.
        if (current.measure == m)
            measure_->setCurrentIndex(measure_->count() - 1);
    }
    form_->addRow(kMeasureLabel, measure_);
    scaling_ = named(new QComboBox(this), "scaling");
    scaling_->addItems(labelsOf(brevold::kScalings, brevold::scalingRow));
    // The enumerator's value serves as the index, while choice() looks the index up in kScalings.
    // The enumerators must therefore be numbered from 0 in that array's order; the rule and
    // protocol below rely on the same.
    scaling_->setCurrentIndex(int(current.scaling));
    form_->addRow(kScalingLabel, scaling_);
    rule_ = named(new QComboBox(this), "rule");
    rule_->addItems(labelsOf(brevold::kRules, brevold::ruleRow));
    rule_->setCurrentIndex(int(current.rule));
    form_->addRow(kRuleLabel, rule_);
    protocol_ = named(new QComboBox(this), "protocol");
    protocol_->addItems(labelsOf(brevold::kProtocols, brevold::protocolRow));
    protocol_->setCurrentIndex(int(current.protocol));
    form_->addRow(kProtocolLabel, protocol_);
    stratify_ = named(new QCheckBox(QStringLiteral("każda klasa równo we wszystkich foldach"), this), "stratify");
    stratify_->setChecked(current.stratify);
    form_->addRow(kStratifyLabel, stratify_);
    repeat_ = named(new QSpinBox(this), "repeat");
    // The range is set before the value, which the spin box clamps to it: 250 would become 100.
    repeat_->setRange(1, EvaluationChoice::kMaxRepeat);
    repeat_->setValue(current.repeat);
    form_->addRow(kRepeatLabel, repeat_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form_->addRow(buttons);
    connect(protocol_, &QComboBox::currentIndexChanged, this, &EvaluationDialog::protocolChanged);
    // Sets the initial greying, as the signal was connected after the protocol was selected. It
    // must come last, since it reads the widgets through choice() and needs the form's rows for
    // their labels.
    protocolChanged();
}

void EvaluationDialog::protocolChanged()
{
    // Asking the dialog's own result keeps the greying in step with the rule that choice()
    // applies.
    const bool applies = choice().dealApplies();
    const QString why = applies ? QString()
                                : QStringLiteral("Leave-one-out klasyfikuje każdy obiekt wobec wszystkich pozostałych, "
                                                 "bez podziału na foldy: to ustawienie go nie dotyczy.");
    for (QWidget* w : {static_cast<QWidget*>(stratify_), static_cast<QWidget*>(repeat_)}) {
        w->setEnabled(applies);
        // An empty text removes the explanation once the settings apply again.
        w->setToolTip(why);
        form_->labelForField(w)->setEnabled(applies);
    }
}

// Reads the widgets without changing them. The at() calls need a selected item in each combo box,
// since an index of -1 would throw.
EvaluationChoice EvaluationDialog::choice() const
{
    EvaluationChoice c;
    c.scaling = brevold::kScalings.at(std::size_t(scaling_->currentIndex()));
    c.rule = brevold::kRules.at(std::size_t(rule_->currentIndex()));
    c.protocol = brevold::kProtocols.at(std::size_t(protocol_->currentIndex()));
    c.stratify = stratify_->isChecked();
    c.repeat = repeat_->value();
    // Item 0 leaves the measure empty, and the others are shifted by one: item 3 is
    // dialogMeasures()[2].
    if (const int m = measure_->currentIndex(); m > 0)
        c.measure = dialogMeasures().at(std::size_t(m - 1));
    return c.applicable();
}
