#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// What a claim on a name found in the store.
struct Claim {
    enum class Outcome {
        Reserved,      // the store now gives the key the name
        Unconfirmed,   // written, but not known to stay: `message` says why
        TakenByOther,  // another key holds the name: the search goes on
        KeyHasName,    // the key got a name meanwhile: `name` holds it
        Failed,        // nothing was reserved: `message` says why
    };
    Outcome outcome = Outcome::Failed;
    std::string name;
    std::string message;

    // True when the store may now give the key the name, so that a change
    // that does not happen must give it back.
    bool mayHoldName() const {
        return outcome == Outcome::Reserved || outcome == Outcome::Unconfirmed;
    }
};

// When an entry of a store that keeps times was reserved and last seen (UTC,
// "YYYY-MM-DDTHH:MM:SSZ"; lastSeen empty: never since its reservation).
struct EntryTimes {
    std::string key;
    std::string name;
    std::string reserved;
    std::string lastSeen;
};

// Where the names of a fleet are kept, one per machine key: the shared
// database file (file=) or a SQL table (db=). Many machines use one store
// at once, so a name is claimed in it before it is applied, and given back
// when the change is refused.
//
// A run asks in this order, for one key:
//   lookup(key)                          the name the store gives it, if any
//   givesNameToAnotherKey(name, key)...  for each candidate the search judges
//   reserve(key, name)                   for the candidate it would take
//   withdraw(key, name)                  only when the change was refused
//   markSeen(key)                        when the run applies or keeps the name
// A run that releases a key's name calls only release(key); a check only
// readAll.
// A store may remember what the first two found, to make the claim cheaper,
// but only for the key and the names they were asked about; any other order
// or key still gets right answers.
class NameStore {
public:
    virtual ~NameStore() = default;

    // The name the store gives key: nothing when it has no entry for key,
    // an empty name when its entry names none. Raises RaisedError when the
    // store cannot be read.
    virtual std::optional<std::string> lookup(std::string_view key) = 0;

    // True when the store, as last seen, gives name (compared case-blind)
    // to a key other than key.
    virtual bool givesNameToAnotherKey(std::string_view name, std::string_view key) = 0;

    // Claims name for key, all in one step as far as other machines see it.
    virtual Claim reserve(std::string_view key, std::string_view name) = 0;

    // Gives back the name the last reserve claimed for key (Reserved or
    // Unconfirmed): the key then has what it had before. Raises RaisedError
    // on failure.
    virtual void withdraw(std::string_view key, std::string_view name) = 0;

    // Removes every entry of key in one step as far as other machines see
    // it; returns the name it gave key, or nothing (and nothing written)
    // when it had no entry. Raises RaisedError when it cannot be written.
    virtual std::optional<std::string> release(std::string_view key) = 0;

    // The whole store as the lines of a database file ("KEY=NAME"), valid
    // until the next call. A store that keeps times gives each entry's in
    // times, in the order of the lines; one that keeps none leaves it empty.
    // Raises RaisedError when the store cannot be read.
    virtual std::string_view readAll(std::vector<EntryTimes>* times) = 0;

    // Records that the machine with key was seen now, where the store keeps
    // such times. Returns a warning for the operator when it could not (the
    // run goes on without), once per store.
    virtual std::optional<std::string> markSeen(std::string_view key) = 0;
};

}  // namespace vorlane
