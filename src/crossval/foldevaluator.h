#pragma once

#include "classifier/distance.h"
#include "classifier/evaluate.h"
#include "classifier/evaluator.h"
#include "classifier/rules.h"
#include "data/workspace.h"

#include <optional>
#include <string>
#include <vector>

namespace brevold {

// How a run evaluates the fold it has just assembled. Runs use the fast evaluator; tests give
// them the literal one, so both go through the same report code.
class FoldEvaluator {
public:
    virtual ~FoldEvaluator() = default;
    // The reference and query sets of `ws` were assembled anew: evaluate them with the method's
    // measure and rule, with leaveOneOut each query object passing over itself in the reference set
    // (evaluateByRule). They stay as they are until the next call.
    virtual void assembled(const Workspace& ws, const EvaluationMethod& method, bool leaveOneOut = false) = 0;
    // The accuracy with K, as EvaluateAccuracy gives it, throwing what it throws.
    virtual double evaluate(int K, const std::string& mask) = 0;
    // Every K from 1 to maxK at once; accuracy(K) then gives K's result, throwing what the
    // evaluation with that K throws.
    virtual void evaluateEveryK(const std::string& mask, int maxK) = 0;
    virtual double accuracy(int K) = 0;
    // Leave-one-out with each object's step scaled by the others: `all` holds every object as
    // both sets, unscaled. An evaluator that can answer each object from `all` itself readies
    // itself and says so; otherwise the caller assembles and scales each object's step alone.
    virtual bool assembledLeftOut(const Workspace& /*all*/, const EvaluationMethod& /*method*/) { return false; }
    // After assembledLeftOut: the class of object i (from 1) with K, its step scaled by shift
    // and divisor (per attribute, from 0), as the step assembled and scaled alone would give.
    virtual int predictLeftOut(int /*i*/, const double* /*shift*/, const double* /*divisor*/, int /*K*/,
                               const std::string& /*mask*/)
    {
        return 0;
    }
};

// The fast evaluator: every K from one distance matrix.
class FastFoldEvaluator : public FoldEvaluator {
public:
    void assembled(const Workspace& ws, const EvaluationMethod& method, bool leaveOneOut = false) override;
    double evaluate(int K, const std::string& mask) override;
    void evaluateEveryK(const std::string& mask, int maxK) override;
    double accuracy(int K) override;
    bool assembledLeftOut(const Workspace& all, const EvaluationMethod& method) override;
    int predictLeftOut(int i, const double* shift, const double* divisor, int K, const std::string& mask) override;

private:
    std::optional<Evaluator> evaluator_;
    std::vector<double> acc_;
    EveryKOutcome outcome_;
};

// EvaluateAccuracy itself (evaluateByRule for the other rules), once per K.
class LiteralFoldEvaluator : public FoldEvaluator {
public:
    void assembled(const Workspace& ws, const EvaluationMethod& method, bool leaveOneOut = false) override;
    double evaluate(int K, const std::string& mask) override;
    void evaluateEveryK(const std::string& mask, int maxK) override;
    double accuracy(int K) override;

private:
    const Workspace* ws_ = nullptr;
    DistanceFn dist_ = CartesianDistance;
    EvaluationMethod method_;
    bool leaveOneOut_ = false;
    std::string mask_;
};

} // namespace brevold
