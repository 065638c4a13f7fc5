#include "platform/GnomeSettings.h"

#include <gio/gio.h>

#include <memory>

namespace varnelle::platform {

namespace {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// GIO ends the process when asked for a schema it does not have, so every schema is looked
// up first.
SchemaPtr lookup(const char* schema)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(source, schema, TRUE));
}

} // namespace

bool GnomeSettings::hasSchema(const char* schema)
{
    return lookup(schema) != nullptr;
}

std::optional<std::string> GnomeSettings::read(const char* schema, const char* key)
{
    const SchemaPtr found = lookup(schema);
    if (!found || !g_settings_schema_has_key(found.get(), key))
        return std::nullopt;
    GSettings* settings = g_settings_new_full(found.get(), nullptr, nullptr);
    GVariant* value = g_settings_get_value(settings, key);
    gchar* printed = g_variant_print(value, TRUE);
    std::string text(printed);
    g_free(printed);
    g_variant_unref(value);
    g_object_unref(settings);
    return text;
}

} // namespace varnelle::platform
