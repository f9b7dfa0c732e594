#pragma once

// The styles group's environment, built once per run from the contract tables and the
// document's declarations, and the checks that read it.

#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::styles {

/// One row of the `properties` table.
struct PropertyRecord {
    std::string key;
    std::vector<std::string> covers;
    std::string kind;
    bool required = false;
};

/// What every check of the group reads; `uses` grows as resources are named.
struct StyleEnvironment {
    Value styles, fonts, inks, resources;  // declared maps
    std::vector<std::string> genericFamilies, refusedAxes, sectionRoles;
    std::vector<PropertyRecord> properties;
    std::vector<std::string> blockKinds;
    std::vector<std::pair<std::string, std::string>> plainForms;
    std::vector<std::string> uses;
    Value derived;
    std::vector<std::string> runKinds;
    Value findings = Value::list();

    void add(std::string_view code, const Value& path, std::string_view message);
    /// The plain kind a bare entry among the children of `kind` stands for, or "".
    std::string_view plain(std::string_view kind) const;
    /// The first record whose key is `key`, or null.
    const PropertyRecord* property(std::string_view key) const;
};

using Categories = std::initializer_list<std::string_view>;

bool among(const std::vector<std::string>& list, std::string_view text);
/// The rest of `text` after `prefix`, when it begins with it.
bool stripPrefix(std::string_view text, std::string_view prefix, std::string& rest);
/// Whether a declared map has a member under the text key `name`.
bool declares(const Value& map, std::string_view name);

StyleEnvironment buildEnvironment(const Value& document, const Value& argumentMap);

/// The property checks of one map of property values, for a node of the given categories.
void properties(StyleEnvironment& env, const Value& map, const Value& path, Categories categories);

void defaults(StyleEnvironment& env, const Value& document);
void declaredStyles(StyleEnvironment& env);
void cycles(StyleEnvironment& env);
void fonts(StyleEnvironment& env, const Value& document);
void resources(StyleEnvironment& env);
void attachments(StyleEnvironment& env, const Value& document);
void inks(StyleEnvironment& env);
void narration(StyleEnvironment& env, const Value& document);
void tree(StyleEnvironment& env, const Value& document);
void unused(StyleEnvironment& env);
/// Records a use of the resource a "resources." reference names.
void use(StyleEnvironment& env, const Value& value);

}  // namespace programs::rich_document::styles
