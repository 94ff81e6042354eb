/*
 * Scores masks on the workspace's own sets. ReferenceFoldScores checks the labels and builds one
 * reference layout, then passes that shared layout to each MaskScorer it makes, so a new scorer
 * repeats neither step. The base class answers a list mask by mask, while MaskScorer hands the
 * whole list to its evaluator in one call.
 */
#include "subsetscorer.h"

#include "classifier/evaluate.h"
#include "classifier/evaluator.h"
#include "maskevaluator.h"

#include <vector>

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
    void scoreList(const std::string* masks, std::size_t count, SubsetScore* out, std::exception_ptr* errors) override
    {
        // Both lists are members, so their storage is reused from one call to the next.
        list_.assign(masks, masks + count);
        results_.resize(count);
        evaluator_.results(list_, results_.data(), errors);
        for (std::size_t i = 0; i < count; ++i)
            if (!errors[i])
                out[i] = {results_[i].acc, results_[i].K, std::nullopt};
    }

private:
    MaskEvaluator evaluator_;
    std::vector<std::string> list_;
    std::vector<RankedMask> results_;
};

} // namespace

void SubsetScorer::scoreList(const std::string* masks, std::size_t count, SubsetScore* out, std::exception_ptr* errors)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The try sits inside the loop, so a mask that throws does not stop those after it.
        // errors[i] is written only on a throw, so the caller passes null entries in.
        try {
            out[i] = score(masks[i]);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }
}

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
