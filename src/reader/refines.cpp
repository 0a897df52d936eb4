// apply_refines in three linear passes: index the Dublin Core ids, find the
// qualifying metas (all look-ups happen before anything changes, so the
// views and pointers gathered stay valid), then fold and remove. Removal
// keeps the survivors of each list in order in one sweep.
#include "reader/refines.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellory {
namespace {

bool is_refinable(std::string_view property) {
    return property == "role" || property == "file-as" || property == "display-seq" ||
           property == "group-position";
}

struct Folding {
    MetadataEntry* target;
    std::string_view property;
    std::string_view value;
    MetadataList* list;  // the OPF list holding the meta
    size_t position;
};

}  // namespace

void apply_refines(MetadataStore& store) {
    MetadataNames* dc = store.find("DC");
    if (!dc || dc->empty()) return;
    std::unordered_map<std::string_view, MetadataEntry*> ids;
    for (auto& [name, list] : *dc) {
        for (MetadataEntry& entry : list) {
            if (const std::string* id = entry.attributes.find("id")) ids.insert_or_assign(std::string_view(*id), &entry);
        }
    }
    if (ids.empty()) return;

    MetadataNames* opf = store.find("OPF");
    if (!opf) return;
    std::vector<Folding> foldings;
    for (auto& [name, list] : *opf) {
        for (size_t i = 0; i < list.size(); ++i) {
            const AttributeMap& attrs = list[i].attributes;
            const std::string* refines = attrs.find("refines");
            const std::string* property = attrs.find("property");
            if (!refines || !property || !is_refinable(*property)) continue;
            std::string_view target = *refines;
            while (!target.empty() && target.front() == '#') target.remove_prefix(1);
            auto it = ids.find(target);
            if (it == ids.end()) continue;
            foldings.push_back({it->second, *property, list[i].value, &list, i});
        }
    }
    if (foldings.empty()) return;

    for (const Folding& f : foldings) {
        std::string key = "opf:";
        key.append(f.property);
        f.target->attributes.set(key, std::string(f.value));
    }

    // Foldings of one list come in increasing position order; sweep each list once.
    std::vector<const MetadataList*> emptied;
    size_t f = 0;
    while (f < foldings.size()) {
        MetadataList* list = foldings[f].list;
        std::vector<bool> remove(list->size(), false);
        while (f < foldings.size() && foldings[f].list == list) remove[foldings[f++].position] = true;
        size_t kept = 0;
        for (size_t i = 0; i < list->size(); ++i) {
            if (remove[i]) continue;
            if (kept != i) (*list)[kept] = std::move((*list)[i]);
            ++kept;
        }
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(kept), list->end());
        if (kept == 0) emptied.push_back(list);
    }
    if (emptied.empty()) return;
    std::vector<std::string> names;
    for (auto& [name, list] : *opf) {
        for (const MetadataList* e : emptied)
            if (e == &list) names.push_back(name);
    }
    for (const std::string& name : names) opf->erase(name);
}

}  // namespace vellory
