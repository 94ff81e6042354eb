#pragma once

#include "classifier/evaluationmethod.h"

#include <array>
#include <string_view>

namespace brevold {

// Which objects classify which:
//   ReferenceFold: each fold in turn is the reference set, the other folds are classified;
//   KFold:         each fold in turn is classified, the other folds (ascending, places
//                  ascending) are the reference set;
//   LeaveOneOut:   every loaded object, in file order, against all the others: one block.
enum class Protocol { ReferenceFold, KFold, LeaveOneOut };

struct ProtocolRow {
    std::string_view word;       // the batch tools' --protocol and the JSON document
    std::string_view label;      // the window's "Ustawienia oceny…" dialog
    std::string_view shortLabel; // the window's summary of the settings in force
};

constexpr ProtocolRow protocolRow(Protocol p)
{
    switch (p) {
    case Protocol::ReferenceFold:
        return {"reference-fold", "fold jako zbiór odniesienia", "fold jako zbiór odniesienia"};
    case Protocol::KFold:
        return {"kfold", "k-krotna (fold klasyfikowany)", "k-krotna"};
    case Protocol::LeaveOneOut:
        return {"loo", "leave-one-out", "leave-one-out"};
    }
    return {};
}

inline constexpr std::array kProtocols{Protocol::ReferenceFold, Protocol::KFold, Protocol::LeaveOneOut};
static_assert(listsEvery(kProtocols, protocolRow));

} // namespace brevold
