#pragma once
// What the screenshot programs answer: the settings dialog with a fixed choice, the rest as the
// program does.
#include "dialogs.h"
#include "evaluationsettings.h"

class ShotDialogs : public QtDialogs {
public:
    explicit ShotDialogs(const EvaluationChoice& answer) : answer_(answer) {}
    std::optional<EvaluationChoice> chooseEvaluation(QWidget*, const EvaluationChoice&) override { return answer_; }

private:
    EvaluationChoice answer_;
};
