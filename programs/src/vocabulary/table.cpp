// The eighteen vocabularies in the order their identifiers are tried. Each vocabulary's area
// supplies its routines here; a row without routines answers two empty lists.

#include "programs/vocabulary/vocabulary.hpp"
#include "programs/knowledge/encyclopaedia.hpp"
#include "programs/knowledge/measurement.hpp"
#include "programs/knowledge/routines.hpp"

namespace programs::vocabulary {

const std::array<VocabularyRow, kVocabularyCount>& vocabularyTable() {
    static const std::array<VocabularyRow, kVocabularyCount> rows = {{
        {"vocab/design/v0"},
        {"vocab/measurement/v0", measurement::f_pg_measurement, knowledge::measurementDecided},
        {"vocab/graphic/v0"},
        {"vocab/rich-document/v0"},
        {"vocab/spreadsheet/v0"},
        {"vocab/animation/v0"},
        {"vocab/board-presentation/v0"},
        {"vocab/choreography/v0"},
        {"vocab/diagram/v0"},
        {"vocab/encyclopaedia/v0", encyclopaedia::f_pg_encyclopaedia, encyclopaedia::f_pg_encyclopaedia_decided_for},
        {"vocab/genealogy/v0"},
        {"vocab/git-repository/v0"},
        {"vocab/information-model/v0", knowledge::informationModelEntry, knowledge::informationModelDecided},
        {"vocab/presentation/v0"},
        {"vocab/ruleset/v0"},
        {"vocab/vocabulary/v0"},
        {"vocab/sound/v0"},
        {"vocab/ui/v0"},
    }};
    return rows;
}

}  // namespace programs::vocabulary
