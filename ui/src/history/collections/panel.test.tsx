// The collections panel under jsdom over the fake items service: choosing,
// creating with the exact settings sent, removing at once, a viewer's
// Details, the settings form with its delete confirmation, Escape with the
// icon chooser open, and the recipient checks of the personal form.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Collection } from "../../host/item-records";
import { useCollectionList, useFilterState } from "../../items/view-state";
import { fakeRuntime } from "../../testing/fake-runtime";
import { CollectionsArea } from "./CollectionsArea";
import { useCollectionScope } from "./scope";
import type { EnterpriseView, SharingAccount } from "./sharing";

const ME: SharingAccount = { signedIn: true, email: "me@corp.test", enterprise: null, hasEnterpriseSummary: false };
const OUT: SharingAccount = { signedIn: false, email: null, enterprise: null, hasEnterpriseSummary: false };

function Area({ account }: { account: SharingAccount }) {
  const collections = useCollectionList();
  const filterState = useFilterState();
  useCollectionScope(collections, filterState);
  return <CollectionsArea collections={collections} filterState={filterState} multiSelect={false} account={account} />;
}

const shared = (id: string, role: Collection["role"], extra: Partial<Collection> = {}): Collection => ({
  id, name: id, color: "teal", icon: "star", ownerId: "someone", ownerEmail: "owner@corp.test", visibility: "shared", role,
  canManage: role === "owner", members: [{ email: "me@corp.test", role: "viewer" }], createdAt: 0, updatedAt: 0, ...extra,
});

async function setUp(account: SharingAccount = ME, collections: Collection[] = []) {
  const world = fakeRuntime();
  for (const c of collections) await world.native.channel.invoke("items_create_collection", { request: c } as never);
  if (collections.length > 0) world.native.answer("items_list_collections", () => collections.map((c) => ({ ...c })));
  render(<Area account={account} />, { wrapper: world.wrapper });
  await waitFor(() => expect(world.runtime.state.getState().filter).toEqual({ collection: { id: "default" } }));
  fireEvent.click(screen.getByRole("button", { name: "New collection" }));
  const panel = await screen.findByRole("dialog", { name: "Collections" });
  return { ...world, panel };
}

const nameField = () => screen.getByRole("textbox", { name: "Collection name" });

describe("the collections panel", () => {
  it("creates a collection with its icon and colour, makes it the scope and closes", async () => {
    const { native, runtime, panel } = await setUp();
    await waitFor(() => expect(document.activeElement).toBe(nameField()));
    const create = within(panel).getByRole("button", { name: "Create" });
    expect(create).toBeDisabled();
    fireEvent.change(nameField(), { target: { value: "  Work  " } });
    fireEvent.click(within(panel).getByRole("button", { name: "Choose icon: Folder" }));
    // The chooser takes the name field's place, with the current icon focused.
    expect(screen.queryByRole("textbox", { name: "Collection name" })).toBeNull();
    await waitFor(() => expect(document.activeElement).toHaveAccessibleName("Folder"));
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(document.activeElement).toHaveAccessibleName("Heart");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement).toHaveAccessibleName("Folder");
    fireEvent.click(within(panel).getByRole("button", { name: "Briefcase" }));
    fireEvent.click(within(panel).getByRole("radio", { name: "Amber" }));
    fireEvent.click(within(panel).getByRole("button", { name: "Create" }));
    // The creation, the new read of the list and of every total come first.
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Collections" })).toBeNull(), { timeout: 5000 });
    const [request] = native.callsTo("items_create_collection").map((a) => a.request);
    expect(request).toEqual({ id: expect.stringMatching(/^[A-Za-z0-9_-]{21}$/), name: "Work", color: "amber", icon: "briefcase", visibility: "private", ownerEmail: "me@corp.test" });
    expect(runtime.state.getState().filter).toEqual({ collection: { id: request.id } });
    expect(await screen.findByRole("tab", { name: /^Work/ })).toHaveAttribute("aria-selected", "true");
    // Many steps, each a render and some reads: more than the default time on a busy machine.
  }, 20_000);

  it("Escape with the icon chooser open closes only the chooser; then it closes the panel and focuses the button", async () => {
    const { panel } = await setUp();
    fireEvent.click(within(panel).getByRole("button", { name: "Choose icon: Folder" }));
    await waitFor(() => expect(document.activeElement).toHaveAccessibleName("Folder"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Collections" })).toBeInTheDocument();
    await waitFor(() => expect(document.activeElement).toBe(nameField()));
    fireEvent.keyDown(nameField(), { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Collections" })).toBeNull();
    await waitFor(() => expect(document.activeElement).toHaveAccessibleName("New collection"));
  });

  it("choosing an option sets the scope and closes; a managed collection not in use is removed at once", async () => {
    const { native, runtime, panel } = await setUp(ME, [shared("Mine", "owner", { visibility: "private" }), shared("Other", "owner", { visibility: "private" })]);
    await within(panel).findByRole("button", { name: "Remove Mine" });
    fireEvent.click(within(panel).getByRole("button", { name: /^Mine/ }));
    expect(runtime.state.getState().filter).toEqual({ collection: { id: "Mine" } });
    fireEvent.click(screen.getByRole("button", { name: "New collection" }));
    const again = await screen.findByRole("dialog", { name: "Collections" });
    // The current one has no remove button.
    expect(within(again).queryByRole("button", { name: "Remove Mine" })).toBeNull();
    native.answer("items_list_collections", () => [shared("Mine", "owner", { visibility: "private" })]);
    fireEvent.click(within(again).getByRole("button", { name: "Remove Other" }));
    await waitFor(() => expect(native.callsTo("items_delete_collection")).toEqual([{ id: "Other" }]));
    await waitFor(() => expect(document.activeElement).toHaveAccessibleName("New collection"));
  });

  it("a failed removal says so", async () => {
    const { native, panel } = await setUp(ME, [shared("Mine", "owner", { visibility: "private" })]);
    native.fail("items_delete_collection", { message: "locked", status: 500 });
    fireEvent.click(await within(panel).findByRole("button", { name: "Remove Mine" }));
    expect(await within(panel).findByRole("alert")).toHaveTextContent("Could not remove the collection. Please try again.");
  });

  it("a viewer of a shared collection sees Details with the owner and members, and no remove button", async () => {
    const { panel } = await setUp(ME, [shared("Team", "viewer")]);
    const details = await within(panel).findByRole("button", { name: "Settings for Team" });
    expect(details).toHaveTextContent("Details");
    expect(within(panel).queryByRole("button", { name: "Remove Team" })).toBeNull();
    fireEvent.click(details);
    const view = within(panel).getByRole("region", { name: "Settings for Team" });
    expect(view).toHaveTextContent("Visibility: Shared with team");
    expect(view).toHaveTextContent("Your role: Viewer");
    expect(view).toHaveTextContent("Owner: owner@corp.test");
    expect(within(view).getByRole("listitem")).toHaveTextContent("me@corp.test Viewer");
    expect(within(panel).queryByRole("textbox", { name: "Collection name" })).toBeNull();
  });

  it("the settings form saves the changes and deletes after a confirmation, the Inbox taking over the scope", async () => {
    const { native, runtime, panel } = await setUp(ME, [shared("Notes", "owner", { visibility: "private", members: [] })]);
    fireEvent.click(await within(panel).findByRole("button", { name: /^Notes/ }));
    fireEvent.click(screen.getByRole("button", { name: "New collection" }));
    const again = await screen.findByRole("dialog", { name: "Collections" });
    fireEvent.click(within(again).getByRole("button", { name: "Settings for Notes" }));
    const form = within(again).getByRole("form", { name: "Settings for Notes" });
    await waitFor(() => expect(document.activeElement).toBe(within(form).getByRole("textbox", { name: "Collection name" })));
    fireEvent.change(within(form).getByRole("textbox", { name: "Collection name" }), { target: { value: "Notes 2" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(native.callsTo("items_update_collection").length).toBe(1));
    expect(native.callsTo("items_update_collection")[0]).toEqual({
      id: "Notes",
      settings: { name: "Notes 2", color: "teal", icon: "star", visibility: "private", members: [], ownerEmail: "me@corp.test" },
    });
    // Back on the create form; open the settings again and delete.
    await within(again).findByRole("form", { name: "New collection" });
    fireEvent.click(within(again).getByRole("button", { name: "Settings for Notes" }));
    fireEvent.click(within(again).getByRole("button", { name: "Delete collection" }));
    expect(within(again).getByText("Delete Notes? Its items will move to Inbox.")).toBeInTheDocument();
    native.answer("items_list_collections", () => []);
    fireEvent.click(within(within(again).getByRole("group", { name: "Delete collection" })).getByRole("button", { name: "Delete collection" }));
    await waitFor(() => expect(native.callsTo("items_delete_collection")).toEqual([{ id: "Notes" }]));
    await waitFor(() => expect(runtime.state.getState().filter).toEqual({ collection: { id: "default" } }));
  });
});

describe("the personal sharing fields", () => {
  it("signed out, Shared is disabled with its hint", async () => {
    const { panel } = await setUp(OUT);
    expect(within(panel).getByRole("radio", { name: "Shared with team" })).toBeDisabled();
    expect(within(panel).getByText("Sign in to share collections with a team.")).toBeInTheDocument();
    expect(within(panel).getByText("Only you can open this collection.")).toBeInTheDocument();
  });

  it("lists an address trimmed as typed, refuses the same address in other capitals, and stores it lower-cased", async () => {
    const { native, panel } = await setUp();
    fireEvent.change(nameField(), { target: { value: "Team" } });
    fireEvent.click(within(panel).getByRole("radio", { name: "Shared with team" }));
    expect(within(panel).getByText("No members yet. You can share an empty collection.")).toBeInTheDocument();
    const email = within(panel).getByRole("textbox", { name: "Invite by email" });
    const add = within(panel).getByRole("button", { name: "Add" });
    expect(add).toBeDisabled();
    fireEvent.change(email, { target: { value: "  Bob@Corp.test " } });
    fireEvent.keyDown(email, { key: "Enter" });
    expect(within(panel).getByRole("combobox", { name: "Access for Bob@Corp.test" })).toHaveValue("viewer");
    fireEvent.change(email, { target: { value: "bob@corp.test" } });
    fireEvent.click(add);
    expect(within(panel).getByRole("alert")).toHaveTextContent("This email is already in the list.");
    expect(email).toHaveAttribute("aria-invalid", "true");
    // Editing the field takes the error away.
    fireEvent.change(email, { target: { value: "ME@corp.test" } });
    expect(within(panel).queryByRole("alert")).toBeNull();
    fireEvent.click(add);
    expect(within(panel).getByRole("alert")).toHaveTextContent("You cannot add your own email address.");
    fireEvent.change(email, { target: { value: "nobody" } });
    fireEvent.click(add);
    expect(within(panel).getByRole("alert")).toHaveTextContent("Enter a valid email address.");
    fireEvent.change(within(panel).getByRole("combobox", { name: "Access for Bob@Corp.test" }), { target: { value: "editor" } });
    // The address left in the field does not hold the form back.
    fireEvent.click(within(panel).getByRole("button", { name: "Create" }));
    await waitFor(() => expect(native.callsTo("items_create_collection").length).toBe(1));
    expect(native.callsTo("items_create_collection")[0]!.request).toMatchObject({
      visibility: "shared",
      members: [{ email: "bob@corp.test", role: "editor" }],
      ownerEmail: "me@corp.test",
    });
  });

  it("a failed creation shows its alert under the form and keeps the panel open", async () => {
    const { native, panel } = await setUp();
    native.fail("items_create_collection", { message: "boom", status: 500 });
    fireEvent.change(nameField(), { target: { value: "Work" } });
    await act(async () => fireEvent.click(within(panel).getByRole("button", { name: "Create" })));
    expect(await within(panel).findByRole("alert")).toHaveTextContent("Could not create the collection. Please try again.");
  });
});

const enterprise = (role: "owner" | "admin" | "member", manager: boolean): EnterpriseView => ({
  enterprise: { id: "e1", name: "Acme" },
  membership: { role },
  canManageMembers: manager,
  groups: [
    { id: "g1", name: "Design", role: "member", members: [{ email: "dana@corp.test" }, { email: "eve@corp.test" }] },
    { id: "g2", name: "Finance", role: null, members: [{ email: "fin@corp.test" }] },
  ],
  members: [{ email: "dana@corp.test" }, { email: "fin@corp.test" }],
});

describe("the enterprise sharing fields", () => {
  const account = (view: EnterpriseView): SharingAccount => ({ ...ME, enterprise: view, hasEnterpriseSummary: true });

  it("a member: no Everyone choice, their groups to pick from, only invitable people, and the audience alert", async () => {
    const { panel } = await setUp(account(enterprise("member", false)));
    fireEvent.change(nameField(), { target: { value: "Launch" } });
    fireEvent.click(within(panel).getByRole("radio", { name: "Shared with team" }));
    expect(within(panel).queryByRole("checkbox", { name: "Everyone at Acme" })).toBeNull();
    expect(within(panel).getAllByRole("option").map((o) => o.textContent)).toEqual(["Design2 members"]);
    expect(within(panel).getByText("No recipients yet.")).toBeInTheDocument();
    const email = within(panel).getByRole("textbox", { name: "Invite by email" });
    fireEvent.change(email, { target: { value: "fin@corp.test" } });
    fireEvent.keyDown(email, { key: "Enter" });
    expect(within(panel).getByRole("alert")).toHaveTextContent("That address is not someone you can invite.");
    fireEvent.click(within(panel).getByRole("button", { name: "Create" }));
    expect(await within(panel).findByText("Invite a group or at least one person.")).toBeInTheDocument();
    // The search matches a member's address; Enter picks the highlighted group.
    const search = within(panel).getByRole("combobox", { name: "Search groups…" });
    fireEvent.change(search, { target: { value: "EVE@" } });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(within(panel).getByRole("button", { name: "Remove Design" })).toBeInTheDocument();
    expect(within(panel).getByRole("combobox", { name: "Group access" })).toHaveValue("viewer");
    fireEvent.keyDown(search, { key: "Escape" });
    expect(search).toHaveValue("");
    expect(screen.getByRole("dialog", { name: "Collections" })).toBeInTheDocument();
  });

  it("an owner may choose everyone, which clears and disables the groups", async () => {
    const { panel } = await setUp(account(enterprise("owner", true)));
    fireEvent.click(within(panel).getByRole("radio", { name: "Shared with team" }));
    fireEvent.click(within(panel).getByRole("option", { name: /Finance/ }));
    expect(within(panel).getByRole("button", { name: "Remove Finance" })).toBeInTheDocument();
    fireEvent.click(within(panel).getByRole("checkbox", { name: "Everyone at Acme" }));
    expect(within(panel).getByText("None")).toBeInTheDocument();
    expect(within(panel).getByRole("combobox", { name: "Search groups…" })).toBeDisabled();
  });
});
