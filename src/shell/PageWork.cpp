#include "shell/PageWork.h"

namespace varnelle {

// What is still kept stops as its models go (each asks its own work to stop), while the
// services it uses are still there.
PageWork::~PageWork()
{
    for (auto& [key, model] : m_kept)
        delete model.data();
}

void PageWork::leave(const std::string& key, QObject* model, bool running)
{
    if (!model)
        return;
    if (auto earlier = m_kept.find(key); earlier != m_kept.end()) {
        QObject* old = earlier->second.data();
        m_kept.erase(earlier);
        if (old != model)
            delete old;
    }
    if (!running)
        return; // it goes with its page
    model->setParent(this);
    m_kept.emplace(key, model);
}

QObject* PageWork::take(const std::string& key)
{
    auto kept = m_kept.find(key);
    if (kept == m_kept.end())
        return nullptr;
    QObject* model = kept->second.data();
    m_kept.erase(kept);
    return model;
}

bool PageWork::holds(std::string_view key) const
{
    auto kept = m_kept.find(key);
    return kept != m_kept.end() && kept->second;
}

} // namespace varnelle
