// Carries one core-object pointer as the represented object of a native menu
// item. It neither owns nor frees what it carries.
#pragma once

class ZFWrapper {
public:
    ZFWrapper() = default;
    explicit ZFWrapper(void* object) : _realObj(object) {}

    ZFWrapper* initWithObj(void* object) {
        _realObj = object;
        return this;
    }
    void setObj(void* object) { _realObj = object; }
    void* obj() const { return _realObj; }

private:
    void* _realObj = nullptr;
};
