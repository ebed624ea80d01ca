// SPDX-License-Identifier: MIT
// The web pages' side of PAPPL's HTTP: answers in JSON, a request's body kept in a file, and
// the two checks every action passes first: the login PAPPL's own settings pages ask for, and
// the token that shows the request comes from one of the server's own pages.
#pragma once
#include <pappl/pappl.h>

#include <cstddef>
#include <map>
#include <string>

namespace kora::printer {

using Form = std::map<std::string, std::string>;

// Sends `json` with `status`. True when it went out.
bool respond_json(pappl_client_t* client, http_status_t status, const std::string& json);
bool respond_error(pappl_client_t* client, http_status_t status, const std::string& text);

// The request's query string as a form.
Form query_of(pappl_client_t* client);
// An URL-encoded POST body as a form (at most PAPPL's 2 MB).
Form posted_form(pappl_client_t* client);

// The login of PAPPL's settings pages, when the server has one. False when refused: the answer
// (a login challenge or form) has been sent.
bool authorized(pappl_client_t* client);
// The form carries this client's token ("session", as PAPPL's own forms do). False when not:
// the refusal has been sent.
bool same_site(pappl_client_t* client, const Form& form);

// Writes the request's body to `path` (a new file, 0600). False with `why` when it is larger
// than `max_bytes`, the client failed or the file could not be written; the file is then gone.
bool save_body(pappl_client_t* client, const std::string& path, size_t max_bytes, std::string& why, http_status_t& status);

}  // namespace kora::printer
