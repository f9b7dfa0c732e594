#pragma once

// The whole rich-document check beside its groups run one by one, as lines to compare.

#include <exception>
#include <string>
#include <vector>

#include "programs/rich_document/checks.hpp"
#include "support/structure_check.hpp"

namespace present::testing {

// The findings `check()` answers, one line each, or the message it stopped with.
template <typename Check>
std::vector<std::string> outcome(const Check& check) {
    try {
        return findingTexts(check());
    } catch (const std::exception& stop) {
        return {std::string("stopped: ") + stop.what()};
    }
}

// The check's groups run one by one, each reading its tables and building its records itself.
inline std::vector<std::string> groupsRunAlone(const Value& doc, const Value& ctx) {
    namespace rd = programs::rich_document;
    return outcome([&] {
        programs::List out;
        for (const auto group : {rd::f_pg_rich_document_structure, rd::f_pg_rich_document_styles,
                                 rd::f_pg_rich_document_layout, rd::f_pg_rich_document_references,
                                 rd::f_pg_rich_document_resolution, rd::f_pg_rich_document_profile,
                                 rd::f_pg_rich_document_lect}) {
            const Value found = group(doc, ctx);
            out.insert(out.end(), found.items().begin(), found.items().end());
        }
        return Value::list(std::move(out));
    });
}

}  // namespace present::testing
