// component.cpp -- the component side of enabling, delayed calls and routines.
#include "platform/objects/component.h"

#include "platform/objects/engine.h"

namespace br {

Component::~Component() = default;

void Component::SetEnabled(bool enabled) { engine().SetEnabledImpl(*this, enabled); }

void Component::InvokeErased(Method method, float delay, float repeatRate) {
    engine().scheduler().Invoke(*this, method, delay, repeatRate);
}
void Component::CancelInvokeErased(Method method) { engine().scheduler().Cancel(*this, method); }
bool Component::IsInvokingErased(Method method) const { return engine().scheduler().IsInvoking(*this, method); }
void Component::CancelInvoke() { engine().scheduler().CancelAll(*this); }
bool Component::IsInvoking() const { return engine().scheduler().IsInvoking(*this); }

RoutineHandle Component::StartRoutine(Routine routine) {
    // A routine cannot run on an inactive object: it would stop at once anyway.
    if (!gameObject_->activeInHierarchy() || destroyed_) return {};
    return engine().scheduler().Start(*this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle& handle) {
    engine().scheduler().Stop(handle);
    handle = {};
}

void Component::StopAllRoutines() { engine().scheduler().StopAll(*this); }

}  // namespace br
