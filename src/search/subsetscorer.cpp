#include "subsetscorer.h"

#include "classifier/evaluate.h"
#include "classifier/evaluator.h"
#include "maskevaluator.h"

namespace brevold {

namespace {

class MaskScorer : public SubsetScorer {
public:
    MaskScorer(const Workspace& ws, std::shared_ptr<const ReferenceLayout> layout, const SearchPlan& plan)
        : evaluator_(ws, std::move(layout), plan)
    {
    }
    SubsetScore score(const std::string& mask) override
    {
        const RankedMask r = evaluator_.result(mask);
        return {r.acc, r.K, std::nullopt};
    }

private:
    MaskEvaluator evaluator_;
};

} // namespace

ReferenceFoldScores::ReferenceFoldScores(const Workspace& ws, const SearchPlan& plan) : ws_(ws), plan_(plan)
{
    checkSetLabels(ws);
    layout_ = makeReferenceLayout(ws, plan.measure);
}

ReferenceFoldScores::~ReferenceFoldScores() = default;

std::unique_ptr<SubsetScorer> ReferenceFoldScores::scorer() const
{
    return std::make_unique<MaskScorer>(ws_, layout_, plan_);
}

} // namespace brevold
