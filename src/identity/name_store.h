#pragma once

#include <string>
#include <string_view>

namespace vorlane {

// What a claim on a name found in the store.
struct Reservation {
    enum class Outcome {
        Reserved,      // the store now gives the key the name
        TakenByOther,  // another key holds the name: the search goes on
        KeyHasName,    // the key got a name meanwhile: `name` holds it
        Failed,        // nothing was reserved: `message` says why
    };
    Outcome outcome = Outcome::Failed;
    std::string name;
    std::string message;
};

// Where the names of a fleet are kept, one per machine key: the shared
// database file (file=). Many machines use one store at once, so a name is
// claimed in it before it is applied, and given back when the change is
// refused.
class NameStore {
public:
    virtual ~NameStore() = default;

    // The name the store gives key; empty when it gives none. Raises
    // RaisedError when the store cannot be read.
    virtual std::string lookup(std::string_view key) = 0;

    // True when the store, as last seen, gives name (compared case-blind)
    // to a key other than key.
    virtual bool givesNameToAnotherKey(std::string_view name, std::string_view key) = 0;

    // Claims name for key, all in one step as far as other machines see it.
    virtual Reservation reserve(std::string_view key, std::string_view name) = 0;

    // Gives back the name the last successful reserve claimed for key: the
    // key then has what it had before. Raises RaisedError on failure.
    virtual void withdraw(std::string_view key, std::string_view name) = 0;
};

}  // namespace vorlane
