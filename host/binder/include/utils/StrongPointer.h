// sp<T>: a strong, reference-counting pointer to a RefBase object.
#pragma once

#include <stddef.h>

#include <utility>

namespace android {

template <typename T>
class sp {
  public:
    sp() : m_ptr(nullptr) {}
    sp(std::nullptr_t) : m_ptr(nullptr) {}
    // Adds a reference instead of taking one over: a new object starts at count 0 and gets its
    // first here.
    sp(T* other) : m_ptr(other) {
        if (m_ptr)
            m_ptr->incStrong(this);
    }
    sp(const sp<T>& other) : m_ptr(other.m_ptr) {
        if (m_ptr)
            m_ptr->incStrong(this);
    }
    // The reference changes hands, so the count stays as it is and the source ends up null.
    sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U>
    sp(const sp<U>& other) : m_ptr(other.get()) {
        if (m_ptr)
            m_ptr->incStrong(this);
    }
    ~sp() {
        if (m_ptr)
            m_ptr->decStrong(this);
    }

    sp& operator=(const sp<T>& other) {
        T* old = m_ptr;
        m_ptr = other.m_ptr;
        // The new reference is taken before the old one is dropped. On self-assignment with a
        // count of 1 it goes 1, 2, 1; the other order would reach 0 and delete the object still in
        // use.
        if (m_ptr)
            m_ptr->incStrong(this);
        if (old)
            old->decStrong(this);
        return *this;
    }
    sp& operator=(sp<T>&& other) noexcept {
        // Without this test, moving an sp onto itself would null m_ptr and drop its reference.
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                old->decStrong(this);
        }
        return *this;
    }
    sp& operator=(T* other) {
        if (other)
            other->incStrong(this);
        if (m_ptr)
            m_ptr->decStrong(this);
        m_ptr = other;
        return *this;
    }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }

    void clear() {
        T* old = m_ptr;
        // Nulled before the release, since that may run a destructor that reaches back to this sp.
        m_ptr = nullptr;
        if (old)
            old->decStrong(this);
    }

    T* get() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    template <typename U>
    bool operator==(const sp<U>& o) const {
        return m_ptr == o.get();
    }
    template <typename U>
    bool operator!=(const sp<U>& o) const {
        return m_ptr != o.get();
    }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }

  private:
    T* m_ptr;
};

}  // namespace android
