// apply_refines: which metas fold into which Dublin Core entries, and what
// remains of the store afterwards.
#include <gtest/gtest.h>

#include "reader/refines.hpp"

namespace {

using vellory::AttributeMap;
using vellory::MetadataStore;

// Builds an AttributeMap by calling set for each pair in the order given.
AttributeMap attrs(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    AttributeMap m;
    for (auto& [k, v] : pairs) m.set(k, v);
    return m;
}

// Appends a Dublin Core entry under the "DC" key with the given attributes.
void dc(MetadataStore& s, const char* name, const char* value, AttributeMap a) {
    vellory::append_metadata_entry(s, "DC", name, value, std::move(a));
}

// Appends an OPF meta whose name is its property, carrying both refines and property as
// attributes.
void meta(MetadataStore& s, const char* property, const char* refines, const char* value) {
    vellory::append_metadata_entry(s, "OPF", property, value, attrs({{"refines", refines}, {"property", property}}));
}

// Pointer to attribute key of the i-th DC entry called name, or null when that entry lacks it. The
// named entry list must exist.
const std::string* attr(const MetadataStore& s, const char* name, size_t i, const char* key) {
    return (*vellory::find_metadata(s, "DC", name))[i].attributes.find(key);
}

// "#c1", "c1" and "##c1" all reach the id c1, because leading "#"s are dropped. role, file-as,
// display-seq and group-position fold in as "opf:"-prefixed attributes, and each folded meta
// leaves the store.
TEST(ApplyRefines, FoldsTheFourPropertiesAndRemovesTheFoldedMetas) {
    MetadataStore s;
    dc(s, "creator", "Ann", attrs({{"id", "c1"}}));
    dc(s, "title", "T", attrs({{"id", "t"}}));
    meta(s, "role", "#c1", "aut");
    meta(s, "file-as", "c1", "Ann, A");                // no "#"
    meta(s, "display-seq", "##c1", "1");               // several "#"
    meta(s, "group-position", "#t", "2");              // any element name is a target
    meta(s, "title-type", "#t", "main");               // not refinable: stays
    vellory::apply_refines(s);
    EXPECT_EQ(*attr(s, "creator", 0, "opf:role"), "aut");
    EXPECT_EQ(*attr(s, "creator", 0, "opf:file-as"), "Ann, A");
    EXPECT_EQ(*attr(s, "creator", 0, "opf:display-seq"), "1");
    EXPECT_EQ(*attr(s, "title", 0, "opf:group-position"), "2");
    const auto* opf = s.find("OPF");
    ASSERT_NE(opf, nullptr);
    EXPECT_EQ(opf->size(), 1u);  // only title-type is left
    EXPECT_NE(opf->find("title-type"), nullptr);
}

// A target must equal an "id" attribute exactly: no case folding, no trimming, and no other
// attribute such as xml:id.
TEST(ApplyRefines, TargetsThatMatchNoDublinCoreIdStayInPlace) {
    MetadataStore s;
    dc(s, "creator", "Ann", attrs({{"id", "c1"}}));
    dc(s, "creator", "Bob", attrs({{"xml:id", "c2"}}));  // xml:id is not an id
    dc(s, "creator", "Cy", attrs({{"id", "#c3"}}));      // unreachable: targets lose their "#"
    meta(s, "role", "#c1", "aut");
    meta(s, "role", "#C1", "x");   // case matters
    meta(s, "role", " #c1", "y");  // nothing is trimmed
    meta(s, "role", "#c2", "z");
    meta(s, "role", "#c3", "w");
    vellory::apply_refines(s);
    EXPECT_EQ(*attr(s, "creator", 0, "opf:role"), "aut");
    EXPECT_EQ(attr(s, "creator", 1, "opf:role"), nullptr);
    EXPECT_EQ(attr(s, "creator", 2, "opf:role"), nullptr);
    const auto* roles = vellory::find_metadata(s, "OPF", "role");
    ASSERT_NE(roles, nullptr);
    // The four unmatched metas stay in their original order: x, y, z, w.
    ASSERT_EQ(roles->size(), 4u);
    EXPECT_EQ((*roles)[0].value, "x");
    EXPECT_EQ((*roles)[3].value, "w");
}

// Both metas fold into c1, and the later one ("ill") overwrites the earlier one and the existing
// "edt".
TEST(ApplyRefines, LaterValuesWinAndReplaceEarlierAttributes) {
    MetadataStore s;
    dc(s, "creator", "Ann", attrs({{"id", "c1"}, {"opf:role", "edt"}}));
    meta(s, "role", "#c1", "aut");
    meta(s, "role", "#c1", "ill");
    vellory::apply_refines(s);
    EXPECT_EQ(*attr(s, "creator", 0, "opf:role"), "ill");
    const auto* opf = s.find("OPF");
    ASSERT_NE(opf, nullptr);  // the key stays even with no name left
    EXPECT_TRUE(opf->empty());
}

// When two entries share an id, only the later one receives the folded attribute.
TEST(ApplyRefines, LastEntryWithAnIdIsTheTarget) {
    MetadataStore s;
    dc(s, "creator", "Ann", attrs({{"id", "c"}}));
    dc(s, "creator", "Bob", attrs({{"id", "c"}}));
    meta(s, "role", "#c", "aut");
    vellory::apply_refines(s);
    EXPECT_EQ(attr(s, "creator", 0, "opf:role"), nullptr);
    EXPECT_EQ(*attr(s, "creator", 1, "opf:role"), "aut");
}

// With no ids, the meta stays. With no metas, no "OPF" key is created, and nothing is added to the
// DC entries.
TEST(ApplyRefines, StoreWithoutIdsOrMetasIsUnchanged) {
    MetadataStore s;
    dc(s, "creator", "Ann", {});
    meta(s, "role", "#c1", "aut");
    vellory::apply_refines(s);
    EXPECT_EQ(vellory::find_metadata(s, "OPF", "role")->size(), 1u);

    MetadataStore t;
    dc(t, "creator", "Ann", attrs({{"id", "c1"}}));
    vellory::apply_refines(t);
    EXPECT_EQ(t.find("OPF"), nullptr);
    EXPECT_EQ(attr(t, "creator", 0, "opf:role"), nullptr);
}

}  // namespace
