// The eighteen vocabularies in the order their identifiers are tried. Each vocabulary's area
// supplies its routines here; a row without routines answers two empty lists.

#include "programs/genealogy/genealogy.hpp"
#include "programs/git_repository/git_repository.hpp"
#include "programs/graphics/choreography.hpp"
#include "programs/graphics/diagram.hpp"
#include "programs/graphics/programs.hpp"
#include "programs/graphics/sound.hpp"
#include "programs/interface/interface.hpp"
#include "programs/knowledge/encyclopaedia.hpp"
#include "programs/knowledge/measurement.hpp"
#include "programs/knowledge/routines.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/ruleset/board_presentation.hpp"
#include "programs/ruleset/ruleset.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace programs::vocabulary {

// The dispatcher walks these rows from the top and stops at the first whose identifier equals the
// requested one exactly. The identifiers are all different, so the order does not change which row
// answers. For a matched row with an entry it runs the entry first and then the decided routine,
// both with the same block and context, and returns the two results as a pair.
const std::array<VocabularyRow, kVocabularyCount>& vocabularyTable() {
    // Built on the first call and kept for the rest of the program. The captureless lambdas fit
    // routines of other shapes to the common two-argument call: some take the block alone, and
    // some decided routines take nothing. The design row leaves its decided routine out because
    // the dispatcher answers that part with a fixed text. Any other row that has an entry needs a
    // decided routine too, since the dispatcher calls it without testing for it. A new row also
    // means raising kVocabularyCount, or the initialiser no longer fits.
    static const std::array<VocabularyRow, kVocabularyCount> rows = {{
        {"vocab/design/v0", [](const Value& block, const Value&) { return design::f_pg_design(block); }},
        {"vocab/measurement/v0", measurement::f_pg_measurement, knowledge::measurementDecided},
        {"vocab/graphic/v0", graphics::f_pg_graphic, [](const Value&, const Value&) { return graphics::f_pg_graphic_decided(); }},
        {"vocab/rich-document/v0", rich_document::f_pg_rich_document, rich_document::f_pg_rich_document_decided_for},
        {"vocab/spreadsheet/v0", spreadsheet::f_pg_spreadsheet, spreadsheet::f_pg_spreadsheet_decided_for},
        {"vocab/animation/v0", graphics::f_pg_animation, [](const Value&, const Value&) { return graphics::f_pg_animation_decided(); }},
        {"vocab/board-presentation/v0", board_presentation::f_pg_board_presentation,
         board_presentation::f_pg_board_presentation_decided_for},
        {"vocab/choreography/v0", graphics::f_pg_choreography, graphics::f_pg_choreography_decided_for},
        {"vocab/diagram/v0", [](const Value& block, const Value&) { return graphics::f_pg_diagram(block); },
         [](const Value&, const Value&) { return graphics::f_pg_diagram_decided(); }},
        {"vocab/encyclopaedia/v0", encyclopaedia::f_pg_encyclopaedia, encyclopaedia::f_pg_encyclopaedia_decided_for},
        {"vocab/genealogy/v0", genealogy::f_pg_genealogy,
         [](const Value&, const Value&) { return genealogy::f_pg_genealogy_decided(); }},
        {"vocab/git-repository/v0", git_repository::f_pg_git_repository, git_repository::f_pg_git_repository_decided_for},
        {"vocab/information-model/v0", knowledge::informationModelEntry, knowledge::informationModelDecided},
        {"vocab/presentation/v0", presentation::f_pg_presentation,
         [](const Value&, const Value&) { return presentation::f_pg_presentation_decided(); }},
        {"vocab/ruleset/v0", [](const Value& block, const Value&) { return ruleset::f_pg_ruleset(block); },
         [](const Value&, const Value&) { return ruleset::f_pg_ruleset_decided(); }},
        {"vocab/vocabulary/v0", vocabulary_definition::f_pg_vocabulary,
         [](const Value&, const Value&) { return vocabulary_definition::f_pg_vocabulary_decided(); }},
        {"vocab/sound/v0", graphics::f_pg_sound, [](const Value&, const Value&) { return graphics::f_pg_sound_decided(); }},
        {"vocab/ui/v0", ui::f_pg_ui, [](const Value&, const Value&) { return ui::f_pg_ui_decided(); }},
    }};
    // Returned by reference to static storage, so a lookup copies no rows and a caller may hold a
    // row beyond the call.
    return rows;
}

}  // namespace programs::vocabulary
