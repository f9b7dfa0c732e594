/*
 * Derives the byte strings by which values are sorted, under rules that are themselves stored as
 * values. TypeDescriptor::fromValue checks such a rule and parses its formula, if it has one, into
 * a tree of immutable nodes. deriveSortKey looks up an extension's tag and hands the extension to
 * that descriptor's sortKey, which calls back into deriveSortKey for the items of a sequence.
 * Numeric keys evaluate the formula as a Rational and round only at the end. Malformed descriptors
 * and values that do not fit their ordering throw InvalidDescriptorException.
 */
#include "hollet_store/descriptor/type_descriptor.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <bit>
#include <cmath>

namespace hollet {

namespace {

[[noreturn]] void fail(const std::string& message) { throw InvalidDescriptorException(message); }

bool isSymbol(const VValue* v, std::string_view name) {
    const VSymbol* s = v != nullptr ? v->as<VSymbol>() : nullptr;
    return s != nullptr && s->name() == name;
}

} // namespace

// Recurses through arg and args, so a nested formula is checked in full before use. A map with op
// div and args [:value, 1000] becomes an ArithmeticFormula over an InputFormula and a
// ConstantFormula.
FormulaPtr NormaliseFormula::parse(const VValue& value) {
    if (isSymbol(&value, "value")) return std::make_shared<const InputFormula>();
    switch (value.kind()) {
    case ValueKind::Int:
    case ValueKind::Decimal:
    case ValueKind::Float: return std::make_shared<const ConstantFormula>(value);
    default: break;
    }
    const VMap* map = value.as<VMap>();
    if (map == nullptr) fail("formula must be a number, :value, or map");
    const VValue* opValue = (*map)["op"];
    const VSymbol* op = opValue != nullptr ? opValue->as<VSymbol>() : nullptr;
    if (op == nullptr) fail("formula map needs a symbol op");
    if (op->name() == "path") {
        const VValue* path = (*map)["path"];
        const VText* text = path != nullptr ? path->as<VText>() : nullptr;
        if (text == nullptr) fail("path formula needs text path");
        return std::make_shared<const PathFormula>(text->value());
    }
    if (op->name() == "neg") {
        const VValue* arg = (*map)["arg"];
        if (arg == nullptr) fail("neg formula needs arg");
        return std::make_shared<const NegateFormula>(parse(*arg));
    }
    const VValue* argsValue = (*map)["args"];
    const VSeq* args = argsValue != nullptr ? argsValue->as<VSeq>() : nullptr;
    // Tested before the op name, so an unknown op without args is reported as lacking args.
    if (args == nullptr || args->size() < 2) fail("arithmetic formula needs at least two args");
    std::vector<FormulaPtr> parsed;
    parsed.reserve(args->size());
    for (const VValue& item : args->items()) parsed.push_back(parse(item));
    ArithmeticOperation operation;
    if (op->name() == "add") {
        operation = ArithmeticOperation::add;
    } else if (op->name() == "sub") {
        operation = ArithmeticOperation::subtract;
    } else if (op->name() == "mul") {
        operation = ArithmeticOperation::multiply;
    } else if (op->name() == "div") {
        operation = ArithmeticOperation::divide;
    } else {
        fail("unknown formula op " + op->name());
    }
    return std::make_shared<const ArithmeticFormula>(operation, std::move(parsed));
}

Rational InputFormula::evaluate(const VExtension& extension) const { return Rational::fromValue(extension.value()); }

Rational ConstantFormula::evaluate(const VExtension&) const { return Rational::fromValue(_value); }

// Takes one map lookup per dot-separated segment: "a.b" reads key a, then key b inside it. There
// is no escape for a dot, so a key containing one cannot be reached, and "a." looks for an empty
// key under a. The value at the end must be a number, or fromValue throws.
Rational PathFormula::evaluate(const VExtension& extension) const {
    const VValue* current = &extension.value();
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = _path.find('.', start);
        const std::string_view segment =
            std::string_view(_path).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const VMap* map = current->as<VMap>();
        if (map == nullptr) fail("formula path " + _path + " crosses a non-map");
        current = (*map)[segment];
        if (current == nullptr) fail("formula path " + _path + " does not exist");
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return Rational::fromValue(*current);
}

Rational NegateFormula::evaluate(const VExtension& extension) const { return -_arg->evaluate(extension); }

// Folds from the left: sub over 10, 3, 2 gives (10 - 3) - 2 = 5. parse guarantees at least two
// args, so front() exists.
Rational ArithmeticFormula::evaluate(const VExtension& extension) const {
    Rational result = _args.front()->evaluate(extension);
    for (std::size_t i = 1; i < _args.size(); ++i) {
        const Rational a = _args[i]->evaluate(extension);
        switch (_operation) {
        case ArithmeticOperation::add: result = result + a; break;
        case ArithmeticOperation::subtract: result = result - a; break;
        case ArithmeticOperation::multiply: result = result * a; break;
        case ArithmeticOperation::divide: result = result.dividedBy(a); break;
        }
    }
    return result;
}

TypeDescriptor TypeDescriptor::fromValue(const VValue& value) {
    const VExtension* extension = value.as<VExtension>();
    const VMap* map = extension != nullptr && extension->tag() == kTypeDescriptorTag ? extension->value().as<VMap>()
                                                                                     : nullptr;
    if (map == nullptr) fail("not a hollet type descriptor");
    const VValue* typeValue = (*map)["type"];
    const VText* type = typeValue != nullptr ? typeValue->as<VText>() : nullptr;
    if (type == nullptr || type->value().empty()) fail("descriptor needs a non-empty text type");
    const VValue* orderingValue = (*map)["ordering"];
    const VSymbol* ordering = orderingValue != nullptr ? orderingValue->as<VSymbol>() : nullptr;
    if (ordering == nullptr) fail("descriptor needs a symbol ordering");
    OrderingKind kind;
    if (ordering->name() == "lexical") {
        kind = OrderingKind::lexical;
    } else if (ordering->name() == "by-sequence") {
        kind = OrderingKind::bySequence;
    } else if (ordering->name() == "numeric") {
        kind = OrderingKind::numeric;
    } else if (ordering->name() == "canonical") {
        kind = OrderingKind::canonical;
    } else {
        fail("unknown ordering " + ordering->name());
    }
    const VValue* normalise = (*map)["normalise"];
    // sortKey dereferences the formula unchecked for numeric ordering. Under other orderings a
    // formula is optional, but one that is present must still parse.
    if (kind == OrderingKind::numeric && normalise == nullptr) fail("numeric descriptor needs a normalise formula");
    FormulaPtr formula = normalise != nullptr ? NormaliseFormula::parse(*normalise) : nullptr;
    return TypeDescriptor(type->value(), kind, std::move(formula));
}

Bytes TypeDescriptor::sortKey(const VExtension& extension, const DescriptorMap& descriptors) const {
    const VValue& v = extension.value();
    switch (_ordering) {
    case OrderingKind::lexical: {
        const std::string* text = nullptr;
        if (const VText* t = v.as<VText>()) text = &t->value();
        if (const VSymbol* s = v.as<VSymbol>()) text = &s->name();
        if (const VIdentifier* i = v.as<VIdentifier>()) text = &i->name();
        if (const VTimestamp* t = v.as<VTimestamp>()) text = &t->text();
        if (text == nullptr) fail("lexical ordering needs a text-like value");
        // Raw bytes with no length or type prefix, so "ab" sorts before "abc", and a text and a
        // symbol with the same characters get the same key.
        return Bytes(text->begin(), text->end());
    }
    case OrderingKind::bySequence: {
        const VSeq* seq = v.as<VSeq>();
        if (seq == nullptr) fail("by-sequence ordering needs a sequence");
        Bytes key;
        // Each item's key follows its length as four big-endian bytes, so a 3-byte key starts 00
        // 00 00 03. The prefix keeps item boundaries distinct, and it makes a shorter item key
        // sort before a longer one whatever their contents. An empty sequence gives an empty key.
        for (const VValue& item : seq->items()) {
            const Bytes itemKey = deriveSortKey(item, descriptors);
            // A longer key would lose its high length bits in the cast below.
            if (itemKey.size() > 0xffffffffULL) fail("sequence key element is too long");
            const auto n = static_cast<std::uint32_t>(itemKey.size());
            for (int i = 3; i >= 0; --i) key.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
            key.insert(key.end(), itemKey.begin(), itemKey.end());
        }
        return key;
    }
    case OrderingKind::numeric: {
        const auto bytes = orderPreservingDouble(_normalise->evaluate(extension).toDouble());
        return Bytes(bytes.begin(), bytes.end());
    }
    case OrderingKind::canonical: break;
    }
    // Encodes the extension with its tag, the same bytes deriveSortKey gives for a tag without a
    // descriptor.
    return encodeCanonicalCbor(VValue(extension));
}

// Only the outermost value is looked up: an extension inside a plain list or map is encoded as it
// is, without its descriptor.
Bytes deriveSortKey(const VValue& value, const DescriptorMap& descriptors) {
    if (const VExtension* x = value.as<VExtension>()) {
        const auto found = descriptors.find(x->tag());
        if (found != descriptors.end()) return found->second.sortKey(*x, descriptors);
    }
    return encodeCanonicalCbor(value);
}

// Makes bytewise order match numeric order. Setting the sign bit puts positives above negatives;
// inverting negatives reverses their order, since a larger magnitude must sort lower. The first
// bytes of -2.0, C0 00, become 3F FF; those of -1.0, BF F0, become 40 0F; those of 1.0, 3F F0,
// become BF F0. NaN has no place in this order and is refused.
std::array<std::uint8_t, 8> orderPreservingDouble(double x) {
    if (std::isnan(x)) fail("numeric normalisation produced NaN");
    auto bytes = doubleBytes(x);
    if (bytes[0] & 0x80) {
        for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
    } else {
        bytes[0] |= 0x80;
    }
    return bytes;
}

} // namespace hollet
