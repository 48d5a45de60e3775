#include "platform/linux/keychain_secret.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace morva::platform::desktop {

namespace {

const SecretSchema& schema() {
  static const SecretSchema s = [] {
    SecretSchema x{};
    // Items are matched by their attributes alone, whatever schema wrote them.
    x.name = "app.morva.timer.Password";
    x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
  }();
  return s;
}

struct Unref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
  void operator()(SecretValue* v) const { secret_value_unref(v); }
  void operator()(GError* e) const { g_error_free(e); }
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// The attribute table points into the two texts, which outlive it.
Owned<GHashTable> attributes(const std::string& service, const std::string& account) {
  GHashTable* t = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(t, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(t, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return Owned<GHashTable>(t);
}

Error error_text(GError* raw, const char* fallback) {
  Owned<GError> error(raw);
  return fail(error && error->message ? error->message : fallback);
}

}  // namespace

SecretKeychain::SecretKeychain(Notice notice) : notice_(std::move(notice)) {
  if (!notice_) notice_ = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); };
}

void SecretServiceUnref::operator()(SecretService* s) const { g_object_unref(s); }

Result<SecretServiceRef> SecretKeychain::open() {
  GError* raw = nullptr;
  SecretServiceRef s(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  Owned<GError> error(raw);
  if (s && !error) return s;
  std::call_once(noticed_, [&] { notice_(kMemoryOnly); });
  return fail(std::string(kNoKeychain));
}

Result<std::optional<std::string>> SecretKeychain::read(std::string_view service, std::string_view account) {
  auto secrets = open();
  if (!secrets) return std::move(secrets).take_error();
  const std::string svc(service), acct(account);
  GError* raw = nullptr;
  Owned<SecretValue> value(
      secret_service_lookup_sync(secrets->get(), &schema(), attributes(svc, acct).get(), nullptr, &raw));
  if (raw) return error_text(raw, "the keychain refused the reading");
  if (!value) return std::optional<std::string>();
  const char* text = secret_value_get_text(value.get());
  if (!text) return fail("the keychain item holds no text");
  return std::optional<std::string>(text);
}

Status SecretKeychain::write(std::string_view service, std::string_view account, std::string_view value) {
  auto secrets = open();
  if (!secrets) return std::move(secrets).take_error();
  const std::string svc(service), acct(account), text(value);
  Owned<SecretValue> secret(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  GError* raw = nullptr;
  const gboolean stored = secret_service_store_sync(secrets->get(), &schema(), attributes(svc, acct).get(),
                                                    SECRET_COLLECTION_DEFAULT, "Morva Timer sign-in", secret.get(),
                                                    nullptr, &raw);
  if (!stored || raw) return error_text(raw, "the keychain refused to keep the item");
  return ok();
}

namespace {

// The items of that service and account, every one unlocked (the user may
// be asked); fails when one stays locked.
Result<Owned<GList>> unlocked_items(SecretService* secrets, std::string_view service, std::string_view account) {
  const std::string svc(service), acct(account);
  GError* raw = nullptr;
  // Locked items too, unlocked first (the user may be asked): libsecret's
  // clear passes over locked items and says nothing of them. The unlock
  // refreshes only their Locked property; a time they hid stays 0 on these
  // objects.
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  Owned<GList> items(
      secret_service_search_sync(secrets, &schema(), attributes(svc, acct).get(), flags, nullptr, &raw));
  if (raw) return error_text(raw, "the keychain refused to unlock the item");
  for (GList* at = items.get(); at; at = at->next) {
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return fail("the keychain stayed locked");
  }
  return items;
}

}  // namespace

Status SecretKeychain::remove(std::string_view service, std::string_view account) {
  auto secrets = open();
  if (!secrets) return std::move(secrets).take_error();
  auto items = unlocked_items(secrets->get(), service, account);
  if (!items) return std::move(items).take_error();
  for (GList* at = items->get(); at; at = at->next) {
    GError* raw = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &raw) || raw) {
      return error_text(raw, "the keychain refused the deletion");
    }
  }
  return ok();
}

Status SecretKeychain::unlock(std::string_view service, std::string_view account) {
  auto secrets = open();
  if (!secrets) return std::move(secrets).take_error();
  auto items = unlocked_items(secrets->get(), service, account);
  if (!items) return std::move(items).take_error();
  return ok();
}

Result<std::optional<std::chrono::system_clock::time_point>> SecretKeychain::written_at(std::string_view service,
                                                                                        std::string_view account) {
  using Moment = std::optional<std::chrono::system_clock::time_point>;
  auto secrets = open();
  if (!secrets) return std::move(secrets).take_error();
  const std::string svc(service), acct(account);
  GError* raw = nullptr;
  // Locked items too, but without unlocking them: nobody is asked. Each
  // search makes new item objects, so a time an unlock has since revealed
  // is read afresh.
  Owned<GList> items(secret_service_search_sync(secrets->get(), &schema(), attributes(svc, acct).get(),
                                                SECRET_SEARCH_ALL, nullptr, &raw));
  if (raw) return error_text(raw, "the keychain refused the search");
  guint64 newest = 0;
  for (GList* at = items.get(); at; at = at->next) {
    // A keyring locked since it was loaded keeps its items' times
    // encrypted and gives 0.
    const guint64 modified = secret_item_get_modified(SECRET_ITEM(at->data));
    if (modified == 0) return Moment();
    newest = std::max(newest, modified);
  }
  if (newest == 0) return Moment();
  return Moment(std::chrono::system_clock::time_point(std::chrono::seconds(newest)));
}

}  // namespace morva::platform::desktop
