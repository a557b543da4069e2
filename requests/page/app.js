// The singers' page: search, ask for a song, see your place, take a request back.
// Every text that came from a phone or the library is shown with textContent, never as HTML.
"use strict";

(function () {
  const store = window.localStorage;
  const params = new URLSearchParams(window.location.search);
  const code = params.get("code") || store.getItem("quillet.code") || "";
  if (params.get("code")) store.setItem("quillet.code", params.get("code"));

  const $ = (id) => document.getElementById(id);
  const search = $("search"), results = $("results"), picked = $("picked");
  const singer = $("singer"), key = $("key"), send = $("send"), status = $("status");
  const mine = $("mine"), mineEmpty = $("mine-empty"), turns = $("turns"), now = $("now");
  const next = $("next");

  let chosen = null;  // {id, artist, title}
  let searchTimer = 0;
  let searchSerial = 0;

  function say(text) { status.textContent = text; }

  function token() { return store.getItem("quillet.token") || ""; }

  async function api(method, path, body) {
    const headers = { "X-Join-Code": code };
    if (token()) headers["X-Phone-Token"] = token();
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const reply = await fetch(path, {
      method, headers, cache: "no-store",
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    let data = null;
    try { data = await reply.json(); } catch (e) { data = null; }
    if (reply.status === 403 && data === null) {
      throw new Error("The join code is not right: scan the code on the screen again.");
    }
    if (reply.status === 429) throw new Error("Too many requests: please wait a minute.");
    if (!reply.ok) throw new Error((data && data.error) || "Something went wrong (" + reply.status + ").");
    return data;
  }

  function songText(song) {
    return song.artist ? song.artist + " \u2013 " + song.title : song.title;
  }

  function minutes(seconds) {
    const m = Math.round(seconds / 60);
    return m < 1 ? "under a minute" : m === 1 ? "about 1 minute" : "about " + m + " minutes";
  }

  // Key choices, 0 first so the default needs no thought.
  for (let k = -12; k <= 12; ++k) {
    const option = document.createElement("option");
    option.value = String(k);
    option.textContent = k === 0 ? "Original key" : (k > 0 ? "+" : "\u2212") + Math.abs(k);
    if (k === 0) option.selected = true;
    key.appendChild(option);
  }
  singer.value = store.getItem("quillet.singer") || "";

  function pick(song, button) {
    chosen = song;
    for (const other of results.querySelectorAll("button")) other.setAttribute("aria-pressed", "false");
    button.setAttribute("aria-pressed", "true");
    picked.textContent = "Picked: " + songText(song);
    send.disabled = false;
    (singer.value ? send : singer).focus();
  }

  function showResults(found) {
    results.replaceChildren();
    for (const song of found) {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = songText(song);
      button.setAttribute("aria-pressed", chosen && chosen.id === song.id ? "true" : "false");
      button.addEventListener("click", () => pick(song, button));
      item.appendChild(button);
      results.appendChild(item);
    }
  }

  async function runSearch() {
    const words = search.value.trim();
    const serial = ++searchSerial;
    if (!words) { showResults([]); return; }
    try {
      const found = await api("GET", "/api/search?q=" + encodeURIComponent(words));
      if (serial !== searchSerial) return;  // a later search is under way
      showResults(found);
      say(found.length ? "" : "No song found for \u201c" + words + "\u201d.");
    } catch (e) { say(e.message); }
  }

  search.addEventListener("input", () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(runSearch, 250);
  });

  $("ask").addEventListener("submit", async (event) => {
    event.preventDefault();
    if (!chosen) { say("Pick a song from the list first."); search.focus(); return; }
    const name = singer.value.trim();
    if (!name) { say("Please give your name."); singer.focus(); return; }
    store.setItem("quillet.singer", name);
    send.disabled = true;
    try {
      const body = { singer: name, track: chosen.id };
      if (key.value !== "0") body.key = Number(key.value);
      const reply = await api("POST", "/api/requests", body);
      store.setItem("quillet.token", reply.token);
      say(reply.state === "waiting" ? "Sent: the host will confirm it." : "You are in the list!");
      chosen = null;
      picked.textContent = "No song picked yet.";
      showResults([]);
      search.value = "";
      await refresh();
    } catch (e) {
      say(e.message);
      send.disabled = false;
    }
  });

  async function remove(id, title) {
    try {
      await api("DELETE", "/api/requests/" + id);
      say("Taken back: " + title);
      await refresh();
      search.focus();
    } catch (e) { say(e.message); }
  }

  function stateText(song) {
    switch (song.state) {
      case "queued":
        return song.place === 1 ? "You're next!"
          : "Place " + song.place + " \u2013 in " + minutes(song.wait);
      case "waiting": return "Waiting for the host to confirm";
      case "declined": return "The host could not take this one";
      case "singing": return "On now \u2013 enjoy!";
      case "done": return "Done";
      default: return "In the list";
    }
  }

  let shown = "";
  function showRotation(view) {
    // Drawn again only when something changed, so a button under a finger (or a screen
    // reader's focus) is not replaced by an identical one.
    const text = JSON.stringify(view);
    if (text === shown) return;
    shown = text;
    mine.replaceChildren();
    let isNext = false;
    for (const song of view.mine || []) {
      const item = document.createElement("li");
      const title = document.createElement("span");
      title.textContent = songText(song) + (song.key ? " (key " + (song.key > 0 ? "+" : "") + song.key + ")" : "");
      const place = document.createElement("span");
      place.className = "place";
      place.textContent = stateText(song);
      item.append(title, place);
      if (song.state === "queued" || song.state === "waiting") {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = "Take back";
        button.setAttribute("aria-label", "Take back " + songText(song));
        button.addEventListener("click", () => remove(song.id, songText(song)));
        item.appendChild(button);
      }
      if (song.state === "queued" && song.place === 1) isNext = true;
      mine.appendChild(item);
    }
    mineEmpty.hidden = (view.mine || []).length > 0;
    if (isNext && next.hidden) next.textContent = "You're next! Get ready.";
    next.hidden = !isNext;

    now.textContent = view.now ? "On now: " + view.now.singer + " \u2013 " + songText(view.now)
                               : "Nobody is singing right now.";
    turns.replaceChildren();
    for (const turn of view.turns || []) {
      const item = document.createElement("li");
      item.textContent = turn.singer + ": " + songText(turn) + (turn.mine ? " (you)" : "");
      if (turn.mine) item.className = "mine-turn";
      turns.appendChild(item);
    }
    if (view.intake === false) say("The host is not taking requests right now.");
  }

  let refreshing = null;
  async function refresh() {
    if (refreshing) return refreshing;
    refreshing = (async () => {
      try { showRotation(await api("GET", "/api/rotation")); } catch (e) { say(e.message); }
      refreshing = null;
    })();
    return refreshing;
  }

  // Live: the server says when the rotation changed; a phone that slept catches up when
  // it is looked at again, and a slow poll covers a stream the network dropped.
  function listen() {
    if (!window.EventSource) return;
    const events = new EventSource("/api/events?code=" + encodeURIComponent(code));
    events.addEventListener("rotation", refresh);
  }
  document.addEventListener("visibilitychange", () => { if (!document.hidden) refresh(); });
  setInterval(() => { if (!document.hidden) refresh(); }, 20000);

  if (!code) {
    say("Scan the code on the screen to join.");
    search.disabled = true;
    return;
  }
  refresh();
  listen();
})();
