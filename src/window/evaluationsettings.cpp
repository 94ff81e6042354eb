/*
 * Turns an EvaluationChoice into a short Polish text, and into a form and back. The enumerations'
 * integer values serve as positions: they pick the label for the text, set the combo box's row and
 * are cast back from that row. The dialog copies the given settings into its controls once, in the
 * constructor, and leaves the caller's object alone; the caller reads choice() after the dialog
 * was accepted.
 */
#include "evaluationsettings.h"
#include "named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QStringList>

namespace {

// The combo boxes list their items in the order of the enumerations.
const QStringList kScalings = {QStringLiteral("bez skalowania"), QStringLiteral("min-max"), QStringLiteral("z-score")};
const QStringList kRules = {QStringLiteral("suma odległości w klasie"), QStringLiteral("głosowanie"),
                            QStringLiteral("głosowanie ważone 1/d")};
// A new protocol needs its label at the position of its enumeration value; otherwise a row would
// be cast to a different protocol.
const QStringList kProtocols = {QStringLiteral("fold jako zbiór odniesienia"),
                                QStringLiteral("k-krotna (fold klasyfikowany)"),
                                QStringLiteral("leave-one-out")};


} // namespace

// A setting adds its part only where it departs from the default, so the default choice joins an
// empty list into an empty string. Min-max scaling with 5 repetitions gives "skalowanie min-max,
// powtórzeń: 5".
QString evaluationText(const EvaluationChoice& c)
{
    QStringList parts;
    if (c.scaling != brevold::Scaling::None)
        parts << QStringLiteral("skalowanie ") + kScalings[int(c.scaling)];
    if (c.rule != brevold::Rule::Sum)
        parts << kRules[int(c.rule)];
    if (c.protocol != brevold::Protocol::ReferenceFold)
        parts << QStringLiteral("walidacja ") +
                     (c.protocol == brevold::Protocol::KFold ? QStringLiteral("k-krotna") : QStringLiteral("leave-one-out"));
    if (c.stratify)
        parts << QStringLiteral("foldy warstwowe");
    if (c.repeat > 1)
        parts << QStringLiteral("powtórzeń: %1").arg(c.repeat);
    return parts.join(QStringLiteral(", "));
}

EvaluationDialog::EvaluationDialog(const EvaluationChoice& current, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EvaluationDialog"));
    setWindowTitle(QStringLiteral("Ustawienia oceny"));
    auto* form = new QFormLayout(this);
    // The controls are children of the dialog, which deletes them; the members only point at them.
    scaling_ = named(new QComboBox(this), "scaling");
    scaling_->addItems(kScalings);
    scaling_->setCurrentIndex(int(current.scaling));
    form->addRow(QStringLiteral("Skalowanie atrybutów:"), scaling_);
    rule_ = named(new QComboBox(this), "rule");
    rule_->addItems(kRules);
    rule_->setCurrentIndex(int(current.rule));
    form->addRow(QStringLiteral("Reguła klasyfikacji:"), rule_);
    protocol_ = named(new QComboBox(this), "protocol");
    protocol_->addItems(kProtocols);
    protocol_->setCurrentIndex(int(current.protocol));
    form->addRow(QStringLiteral("Walidacja:"), protocol_);
    stratify_ = named(new QCheckBox(QStringLiteral("każda klasa równo we wszystkich foldach"), this), "stratify");
    stratify_->setChecked(current.stratify);
    form->addRow(QStringLiteral("Foldy warstwowe:"), stratify_);
    repeat_ = named(new QSpinBox(this), "repeat");
    // The range must come before the value: a spin box clamps to its range, and the initial 0 to
    // 99 would turn 100 into 99.
    repeat_->setRange(1, EvaluationChoice::kMaxRepeat);
    repeat_->setValue(current.repeat);
    form->addRow(QStringLiteral("Powtórzenia (losowania):"), repeat_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// The casts need a selected row in each combo box, as currentIndex() is -1 without one; the
// constructor selects one when the values it is given lie within the lists.
EvaluationChoice EvaluationDialog::choice() const
{
    EvaluationChoice c;
    c.scaling = brevold::Scaling(scaling_->currentIndex());
    c.rule = brevold::Rule(rule_->currentIndex());
    c.protocol = brevold::Protocol(protocol_->currentIndex());
    c.stratify = stratify_->isChecked();
    c.repeat = repeat_->value();
    return c;
}
